#!/usr/bin/env bash
# Runs scripts/check-layers.sh on copies of src/, each with one include planted (or one removed), and checks that
# the check passes on the clean copy and on the allowed edges, and fails on each back-edge naming the file, the
# include and the rule it breaks.
#   check_layers.sh [REPOSITORY_ROOT]   (default: the checkout holding this script)
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The clean copy. The scene header is not written yet: a stand-in lets the cases include it.
mkdir "$scratch/clean"
cp -r "$root/src/." "$scratch/clean/"
[ -f "$scratch/clean/Scenes/Scene.hpp" ] || printf '#pragma once\n' >"$scratch/clean/Scenes/Scene.hpp"

# One case per line: name | file of the copy | line appended to it ("-TEXT": its lines holding TEXT are removed
# instead) | expected exit status | text the output must hold.
cases=(
    'the clean tree|||0|no back-edge beyond the'
    'an engine-aware Vulkan part file includes the scene manager|Vulkan/Image.Uploads.cpp|#include "Scenes/Manager.hpp"|1|src/Vulkan/Image.Uploads.cpp includes src/Scenes/Manager.hpp: not an allowed edge of the layer Vulkan/Image.Uploads.cpp (it may include: '
    'another Vulkan part file includes the renderer by a relative path|Vulkan/CommandBuffer.Images.cpp|#include "../Graphics/Renderer.hpp"|1|src/Vulkan/CommandBuffer.Images.cpp includes src/Graphics/Renderer.hpp: not an allowed edge of the layer Vulkan ('
    'a Vulkan part file includes what only another part file may|Vulkan/CommandBuffer.Geometry.cpp|#include "Graphics/ImageResource.hpp"|1|src/Vulkan/CommandBuffer.Geometry.cpp includes src/Graphics/ImageResource.hpp: not an allowed edge of the layer Vulkan/CommandBuffer.Geometry.cpp ('
    'a Base file includes a service above Base|Base/IO.hpp|#include "Tracer.hpp"|1|src/Base/IO.hpp includes src/Tracer.hpp: not an allowed edge of the layer Base ('
    'a Base header library includes the Vulkan layer by angled include|Base/Math/Vector.hpp|#include <Vulkan/Device.hpp>|1|src/Base/Math/Vector.hpp includes src/Vulkan/Device.hpp: not an allowed edge of the layer Base/Math ('
    'a Graphics file outside the frame files includes the scene|Graphics/Frustum.cpp|#include "Scenes/Scene.hpp"|1|src/Graphics/Frustum.cpp includes src/Scenes/Scene.hpp, which the layer Graphics forbids (Scenes/Scene.hpp): only the renderer'"'"'s frame part files take the scene'
    'a render target includes the scene|Graphics/RenderTarget/View.cpp|#include "Scenes/Scene.hpp"|1|src/Graphics/RenderTarget/View.cpp includes src/Scenes/Scene.hpp, which the layer Graphics/RenderTarget forbids (Scenes/Scene.hpp): only the renderer'"'"'s frame part files take the scene'
    'a material includes a renderable|Graphics/Material/Interface.hpp|#include "Graphics/Renderable/Abstract.hpp"|1|src/Graphics/Material/Interface.hpp includes src/Graphics/Renderable/Abstract.hpp, which the layer Graphics/Material forbids (Graphics/Renderable/): the materials sit below the renderables'
    'a Graphics file includes a named scene-side data header|Graphics/Frustum.cpp|#include "Scenes/BindlessTextureSet.hpp"|0|no back-edge beyond the'
    'an effect file includes the scene|Graphics/Effects/Camera/ToneMapping.cpp|#include "Scenes/Scene.hpp"|1|src/Graphics/Effects/Camera/ToneMapping.cpp includes src/Scenes/Scene.hpp, which the layer Graphics/Effects/Camera forbids (Scenes/Scene.hpp): only the renderer'"'"'s frame part files take the scene'
    'an effect file includes the camera it reads|Graphics/Effects/Lighting/AmbientOcclusion.cpp|#include "Scenes/Component/Camera.hpp"|0|no back-edge beyond the'
    'an effect file includes a scene component that is no scene-side data|Graphics/Effects/Style/Grain.cpp|#include "Scenes/Component/DirectionalLight.hpp"|1|src/Graphics/Effects/Style/Grain.cpp includes src/Scenes/Component/DirectionalLight.hpp: not an allowed edge of the layer Graphics/Effects/Style ('
    'the camera header brings the scene along|Scenes/Component/Camera.hpp|#include "Scenes/Scene.hpp"|1|src/Scenes/Component/Camera.hpp includes src/Scenes/Scene.hpp, which the layer sceneData forbids (Scenes/Scene.hpp)'
    'the renderer'"'"'s frame part file includes the scene|Graphics/Renderer.Frame.cpp|#include "Scenes/Scene.hpp"|0|no back-edge beyond the'
    'the renderer'"'"'s frame part file includes the scene manager|Graphics/Renderer.Frame.cpp|#include "Scenes/Manager.hpp"|1|src/Graphics/Renderer.Frame.cpp includes src/Scenes/Manager.hpp, which the layer frame forbids (Scenes/Manager.hpp)'
    'an audio file includes the Vulkan layer|Audio/Source.cpp|#include <Vulkan/Device.hpp>|1|src/Audio/Source.cpp includes src/Vulkan/Device.hpp, which the layer Audio forbids (Vulkan/): '
    'the physics service includes the Vulkan layer|Physics/Manager.cpp|#include "Vulkan/Device.hpp"|0|no back-edge beyond the'
    'another physics file includes the Vulkan layer|Physics/NarrowPhase.cpp|#include "Vulkan/Device.hpp"|1|src/Physics/NarrowPhase.cpp includes src/Vulkan/Device.hpp, which the layer Physics forbids (Vulkan/): only the physics service'
    'the shader core includes the renderer|Tessaline/ShaderManager.cpp|#include "Graphics/Renderer.hpp"|1|src/Tessaline/ShaderManager.cpp includes src/Graphics/Renderer.hpp, which the layer Tessaline forbids (Graphics/Renderer.hpp)'
    'the renderer'"'"'s header includes the post-processor|Graphics/Renderer.hpp|#include "Graphics/PostProcessor.hpp"|1|src/Graphics/Renderer.hpp includes src/Graphics/PostProcessor.hpp, which the layer Graphics/Renderer.hpp forbids (Graphics/PostProcessor.hpp): the renderer'"'"'s header forward-declares'
    'the renderer'"'"'s header includes the effect stack|Graphics/Renderer.hpp|#include "Graphics/PostProcessStack.hpp"|1|src/Graphics/Renderer.hpp includes src/Graphics/PostProcessStack.hpp, which the layer Graphics/Renderer.hpp forbids (Graphics/PostProcessStack.hpp): the renderer'"'"'s header forward-declares'
    'the renderer'"'"'s header includes the effects|Graphics/Renderer.hpp|#include "Graphics/PostProcessEffect.hpp"|1|src/Graphics/Renderer.hpp includes src/Graphics/PostProcessEffect.hpp, which the layer Graphics/Renderer.hpp forbids (Graphics/PostProcessEffect.hpp): the renderer'"'"'s header forward-declares'
    'a renderer part file includes the effects|Graphics/Renderer.Recreation.cpp|#include "Graphics/PostProcessEffect.hpp"|0|no back-edge beyond the'
    'a loader includes the scene|Scenes/Loaders/GLTFLoader.cpp|#include "Scenes/Scene.hpp"|1|src/Scenes/Loaders/GLTFLoader.cpp includes src/Scenes/Scene.hpp, which the layer Scenes/Loaders forbids (Scenes/Scene.hpp): a loader fills the scene data'
    'a known back-edge covers no other include of its file|Tessaline/Program.cpp|#include "Graphics/Renderer.hpp"|1|src/Tessaline/Program.cpp includes src/Graphics/Renderer.hpp, which the layer Tessaline forbids'
    'a known back-edge is removed|PlatformSpecific/SerialDevices.hpp|-Net/SerialPort.hpp|1|the known back-edge of src/PlatformSpecific/SerialDevices.hpp to src/Net/SerialPort.hpp is gone'
    'a file lies in a folder no layer holds|Extras/Thing.hpp|#pragma once|1|src/Extras/Thing.hpp lies in no layer'
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name file line status text <<<"$entry"
    tree="$scratch/case"
    rm -rf "$tree"
    # Hard links make the copy cheap; the edited file is replaced by a copy of its own first.
    cp -al "$scratch/clean" "$tree"
    if [ -n "$file" ]; then
        mkdir -p "$(dirname "$tree/$file")"
        [ -f "$tree/$file" ] && cp --remove-destination "$scratch/clean/$file" "$tree/$file"
        if [[ "$line" == -* ]]; then
            grep -q -F -- "${line#-}" "$tree/$file" || { echo "FAILED: $name: src/$file holds no '${line#-}'" >&2; exit 1; }
            grep -v -F -- "${line#-}" "$tree/$file" >"$tree/edited" || true
            mv "$tree/edited" "$tree/$file"
        else
            printf '%s\n' "$line" >>"$tree/$file"
        fi
    fi
    got=0
    output="$(bash "$root/scripts/check-layers.sh" "$tree" 2>&1)" || got=$?
    # A failing case reports its one planted fault and nothing else.
    if [ "$got" -ne "$status" ] || [[ "$output" != *"$text"* ]] || { [ "$status" -ne 0 ] && [[ "$output" != *"Layering: 1 fault(s)"* ]]; }; then
        echo "FAILED: $name: exit $got (expected $status), output:" >&2
        printf '%s\n' "$output" >&2
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures of ${#cases[@]} layer-check cases failed." >&2
    exit 1
fi
echo "All ${#cases[@]} layer-check cases passed."
