#!/usr/bin/env bash
# Checks that the layers of src/ only look down: every quoted or angled include that names a file of src/ must be an
# allowed edge of the layer that holds the including file (the table below). Prints each back-edge with the rule it
# breaks and fails when there is one; a file in a folder that no layer holds fails too.
#   scripts/check-layers.sh [SOURCE_ROOT]   (default: the src/ folder of this checkout)
set -euo pipefail
src="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../src}" && pwd)"

# The table. Paths are relative to src/. A pattern is a file ("Graphics/Types.hpp"), a whole folder ("Graphics/"), the
# files directly in a folder ("Console/*"; "*" alone: the top-level files of src/), or a class with its part files
# ("Window.*": Window.hpp, Window.cpp, Window.Geometry.cpp, ...). "@name" stands for a group defined above its use.
#   define NAME PATTERN...        a group of patterns
#   layer NAME = PATTERN...       a layer and the files it holds; a file belongs to its most precise layer (a file
#                                 named exactly, then a class with its parts, then the deepest folder)
#     like LAYER                  takes what an earlier layer may include and the edges it forbids
#     may PATTERN...              what the layer's files may include (repeatable)
#     not PATTERN WHY             a forbidden edge, checked before the allowed ones, with the reason printed
#   known FILE INCLUDE WHY        an existing back-edge, tolerated until it is removed (none may be added)
read -r -d '' table <<'TABLE' || true
# The foundation services at the top level of src/, which every layer reaches.
define services Arguments.* FaultInjection.* FileSystem.* Identification.* PrimaryServices.* ServiceInterface.* Settings.* SettingStore.* TraceReasons.* TraceRepetitionLimit.* Tracer.* TracerLogger.* User.*
# The platform manager and the window, above the Vulkan layer and the platform specifics.
define platform PlatformManager.* Window.*

# --- Base: the utilities, and the header libraries above them.
layer Base = Base/
    may Base/* Base/Math/ Base/PixelFactory/Color.hpp
layer Base/Algorithms = Base/Algorithms/
    may Base/* Base/Algorithms/
layer Base/Math = Base/Math/
    may Base/* Base/Math/
layer Base/Time = Base/Time/
    may Base/* Base/Time/
layer Base/Network = Base/Network/
    may Base/* Base/Network/
layer Base/PixelFactory = Base/PixelFactory/
    may Base/* Base/Algorithms/ Base/Math/ Base/PixelFactory/
layer Base/VertexFactory = Base/VertexFactory/
    may Base/* Base/Algorithms/ Base/Math/ Base/PixelFactory/ Base/VertexFactory/
layer Base/WaveFactory = Base/WaveFactory/
    may Base/* Base/WaveFactory/

# --- The top level of src/: the foundation services, the platform and window, and the engine core over everything.
layer services = @services
    may @services Base/ Console/* PlatformSpecific/*
    not Vulkan/ the foundation services sit below the Vulkan layer, which reaches them
# The primary services hold the download manager and the API client.
layer PrimaryServices.cpp = PrimaryServices.cpp
    may @services Base/ Console/* PlatformSpecific/* Net/
layer platform = @platform SystemNotification.*
    may @services @platform SystemNotification.* Base/ Console/ PlatformSpecific/ Vulkan/
layer core = *
    may * Base/ Console/ Net/ PlatformSpecific/ Resources/ Vulkan/ Input/ Overlay/ Tessaline/ Graphics/ Scenes/ Physics/ Audio/ Animations/ Tool/

# --- Console core, remote console and the MCP server. The controller opens the MCP server; the server runs its
# requests through the controller it is handed.
layer Console = Console/
    may @services Base/ Console/* Console/MCP/Server.hpp
layer Console/MCP = Console/MCP/
    may @services Base/ Console/

# --- Platform specifics (below the window), and the desktop commands and dialogs (above it: a dialog has a parent).
layer PlatformSpecific = PlatformSpecific/
    may @services Base/ PlatformSpecific/*
layer PlatformSpecific/Desktop = PlatformSpecific/Desktop/
    may @services Base/ PlatformSpecific/ Window.hpp

layer Net = Net/
    may @services Base/ Console/ PlatformSpecific/* Net/
layer Resources = Resources/
    may @services Base/ Console/ Net/ Resources/

# --- The Vulkan layer sits on Base and the foundation services. It knows the graphics objects and the window only in
# the engine-aware part files below, each with what it may include.
layer Vulkan = Vulkan/
    may @services Base/ Vulkan/
layer Vulkan/CommandBuffer.Geometry.cpp = Vulkan/CommandBuffer.Geometry.cpp
    like Vulkan
    may Graphics/Geometry/Interface.hpp
layer Vulkan/GraphicsPipeline.Graphics.cpp = Vulkan/GraphicsPipeline.Graphics.cpp
    like Vulkan
    may Graphics/Types.hpp Graphics/RasterizationOptions.hpp Graphics/VertexBufferFormat.hpp Graphics/Material/Interface.hpp
    may Graphics/RenderTarget/Abstract.hpp Graphics/RenderableInstance/Abstract.hpp
layer Vulkan/Image.Uploads.cpp = Vulkan/Image.Uploads.cpp
    like Vulkan
    may Graphics/ImageResource.hpp Graphics/CubemapResource.hpp Graphics/MovieResource.hpp Graphics/CubemapMovieResource.hpp
layer Vulkan/Instance.Window.cpp = Vulkan/Instance.Window.cpp
    like Vulkan
    may Window.hpp

layer Input = Input/
    may @services @platform Base/ Console/ PlatformSpecific/* Input/

# --- Shader generation. The program model and the shader manager sit below the renderer (they take the graphics
# enumerations only); the program generators build against the renderer, the targets and the materials.
layer Tessaline = Tessaline/
    may @services Base/ Vulkan/ Tessaline/* Tessaline/Declaration/ Graphics/Types.hpp
    not Graphics/Renderer.hpp the program model sits below the renderer: only Tessaline/Generator builds programs against it
    not Tessaline/Generator/ the program model sits below the program generators
# The light generator writes the lighting of the scene programs for a program generator (locations, sets, flags).
layer Tessaline/LightGenerator = Tessaline/LightGenerator.*
    may @services Base/ Vulkan/ Tessaline/* Tessaline/Declaration/ Tessaline/Generator/Abstract.hpp Graphics/Types.hpp
    not Graphics/Renderer.hpp the light generator only writes GLSL into the stages it is given
layer Tessaline/Declaration = Tessaline/Declaration/
    may @services Base/ Tessaline/* Tessaline/Declaration/ Graphics/Types.hpp
layer Tessaline/Generator = Tessaline/Generator/
    may @services Base/ Vulkan/ Tessaline/ Graphics/ Scenes/LightSet.hpp Scenes/SceneInstanceTransforms.hpp

# --- Rendering. Graphics takes scene-side data only through the headers named here (each a type that a rendering
# class is handed); only the renderer's frame part files take the scene itself, the overlay and the editor.
define sceneData Scenes/AVConsole/AbstractVirtualDevice.hpp Scenes/BindlessTextureSet.hpp Scenes/CloudSet.hpp Scenes/Component/Camera.hpp Scenes/Component/CloudVolume.hpp Scenes/GroundLevelInterface.hpp Scenes/LightSet.hpp Scenes/LocatableInterface.hpp Scenes/ParticipatingMedium.hpp Scenes/RenderBatch.hpp Scenes/SceneInstanceTransforms.hpp Scenes/SeaLevelInterface.hpp Scenes/SkyState.hpp
define graphics @services Window.hpp EngineContext.hpp Base/ Console/ Resources/ Vulkan/ Tessaline/ Graphics/ @sceneData
layer Graphics = Graphics/
    may @graphics
    not Scenes/Scene.hpp only the renderer's frame part files take the scene (the layer 'frame')
    not Overlay/ the overlay draws through the renderer: only the renderer's frame part files composite it
# Inside Graphics the render targets, the textures, the geometries, the materials and the renderables each sit on
# those before them.
layer Graphics/RenderTarget = Graphics/RenderTarget/
    like Graphics
    not Graphics/TextureResource/ the render targets sit below the texture resources
    not Graphics/Geometry/ the render targets sit below the geometry resources
    not Graphics/Material/ the render targets sit below the materials
    not Graphics/Renderable/ the render targets sit below the renderables
    not Graphics/RenderableInstance/ the render targets sit below the renderables
layer Graphics/TextureResource = Graphics/TextureResource/
    like Graphics
    not Graphics/Geometry/ the texture resources sit below the geometry resources
    not Graphics/Material/ the texture resources sit below the materials, which sample them
    not Graphics/Renderable/ the texture resources sit below the renderables
    not Graphics/RenderableInstance/ the texture resources sit below the renderables
layer Graphics/Geometry = Graphics/Geometry/
    like Graphics
    not Graphics/Material/ the geometry resources sit below the materials
    not Graphics/Renderable/ the geometry resources sit below the renderables, which hold them
    not Graphics/RenderableInstance/ the geometry resources sit below the renderables
layer Graphics/Material = Graphics/Material/
    like Graphics
    may Physics/SurfacePhysicalProperties.hpp
    not Graphics/Renderable/ the materials sit below the renderables, which hold them
    not Graphics/RenderableInstance/ the materials sit below the renderables
# The renderer's header, included by most of the engine, names the post-processor and the effect chain without their
# headers: an edit of an effect would rebuild everything that includes the renderer.
layer Graphics/Renderer.hpp = Graphics/Renderer.hpp
    like Graphics
    not Graphics/PostProcessor.hpp the renderer's header forward-declares the post-processor: the units that use it include it
    not Graphics/PostProcessStack.hpp the renderer's header forward-declares the effect stack: the units that use it include it
    not Graphics/PostProcessEffect.hpp the renderer's header forward-declares the effects: the units that use them include them
# The renderer's frame and pass part files: a new frame or pass part file of the renderer is added here.
layer frame = Graphics/Renderer.Frame.cpp Graphics/Renderer.FrameOffscreen.cpp Graphics/Renderer.FramePostProcessing.cpp Graphics/Renderer.FrameSky.cpp Graphics/Renderer.Capture.cpp Graphics/Renderer.Exposure.cpp
    may @graphics Overlay/Manager.hpp Scenes/
    not Scenes/Manager.hpp the frame is handed the active scene: it does not reach for the scene manager
    not Scenes/Loaders/ the frame draws scenes, not the files they come from
# The post-processing effects, one folder per family, sit in Graphics: they take the scene only through the scene-side
# data headers (the frame context carries the camera), never the scene itself.
layer Graphics/Effects/Lighting = Graphics/Effects/Lighting/
    like Graphics
    # The contact shadows (screen-space and ray-traced) march towards the light set's main directional light; the
    # light glints draw the visible sources of its point and spot lights.
    may Scenes/Component/DirectionalLight.hpp Scenes/Component/PointLight.hpp Scenes/Component/SpotLight.hpp
layer Graphics/Effects/Atmosphere = Graphics/Effects/Atmosphere/
    like Graphics
    # The fog, the scattering, the clouds and the light shafts are lit by the light set's main directional light.
    may Scenes/Component/DirectionalLight.hpp
layer Graphics/Effects/Camera = Graphics/Effects/Camera/
    like Graphics
    # The lens flare draws the light set's main directional light as its sun.
    may Scenes/Component/DirectionalLight.hpp
layer Graphics/Effects/Resolve = Graphics/Effects/Resolve/
    like Graphics
layer Graphics/Effects/Style = Graphics/Effects/Style/
    like Graphics
# The deferred light resolve reads the point and spot lights' published states.
layer Graphics/DeferredLightResolve = Graphics/DeferredLightResolve.*
    like Graphics
    may Scenes/Component/PointLight.hpp Scenes/Component/SpotLight.hpp
# The camera input owns the platform's capture device.
layer Graphics/ExternalInput = Graphics/ExternalInput.*
    like Graphics
    may PlatformSpecific/VideoCaptureDevice.hpp
# The scene-side data headers themselves: what Graphics takes through them must not bring the scene along.
layer sceneData = @sceneData
    may @services EngineContext.hpp Base/ Resources/ Vulkan/ Graphics/ @sceneData
    # The camera (the post-processing effects read its lens and exposure) derives from the component base.
    may Scenes/Component/Abstract.hpp
    # The cloud volume keeps one copy of its look per render-state slot.
    may Scenes/RenderStateSlotCount.hpp
    not Scenes/Scene.hpp a scene-side data header that Graphics takes cannot bring the scene with it

layer Overlay = Overlay/
    may @services @platform Base/ Console/ Input/ Resources/ Vulkan/ Tessaline/ Graphics/ Overlay/

# --- Physics, audio and animations sit below the scene (nodes carry their traits, scenes own their sources).
layer Physics = Physics/
    may @services Base/ Console/ Physics/ Audio/Types.hpp
    not Vulkan/ only the physics service (Physics/Manager) holds the compute device: the simulation runs on the CPU
    not Scenes/ the scene's nodes carry the physics traits: physics sits below the scene
layer Physics/Manager = Physics/Manager.*
    may @services Base/ Console/ Physics/ Vulkan/
layer Audio = Audio/
    may @services Base/ Console/ Net/ PlatformSpecific/ Resources/ Audio/
    not Graphics/ audio is rendered apart from the pictures: it knows no graphics object
    not Vulkan/ audio is rendered apart from the pictures: it knows no GPU object
layer Animations = Animations/
    may @services Base/ Console/ Resources/ Animations/
    not Scenes/ the scene's nodes and entities carry the animations: animations sit below the scene

# --- The scene system on top of the services.
layer Scenes = Scenes/
    may @services @platform EngineContext.hpp Notifier.hpp Base/ Console/ Net/ PlatformSpecific/ Resources/ Input/ Overlay/ Vulkan/ Tessaline/ Graphics/ Audio/ Physics/ Animations/ Scenes/
layer Scenes/Component = Scenes/Component/
    like Scenes
    not Scenes/Loaders/ the components sit below the import: the scene-data consumer builds them
    not Scenes/Editor/ the components sit below the editor, which edits them
    not Scenes/Viewers/ the components sit below the viewers, which build scenes of them
layer Scenes/Loaders = Scenes/Loaders/
    like Scenes
    not Graphics/Renderer.hpp a loader fills the scene data: the consumer builds the nodes
    not Scenes/Scene.hpp a loader fills the scene data: the consumer builds the nodes

layer TileWorld = TileWorld/
    may @services Base/ Resources/ Graphics/ Scenes/ Physics/ Animations/ TileWorld/
layer Tool = Tool/
    may @services Base/ Vulkan/ Graphics/ Tool/

# --- Back-edges of the code as it stands, each to be removed; none may be added.
known Tessaline/Program.cpp Graphics/Geometry/Interface.hpp the program model builds the vertex input from a geometry
known Tessaline/Program.cpp Graphics/VertexBufferFormatManager.hpp the program model registers its vertex buffer format with the renderer's manager
known Tessaline/AbstractVertexStage.* Tessaline/Generator/Abstract.hpp the vertex stage's synthesis reads the generator that drives it
known PlatformSpecific/SerialDevices.hpp Net/SerialPort.hpp the serial device scan fills the networking layer's port records
TABLE

{
    printf '%s\n' "$table"
    echo "@@files"
    find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) -printf '%P\n'
    echo "@@includes"
    (cd "$src" && grep -rE --include='*.hpp' --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' . || true)
} | awk '
function fail(message) {
    print "Layering: " message " (scripts/check-layers.sh)."
    violations++
}

# Replaces every "@group" by the group'"'"'s patterns.
function expand(first,   i, out) {
    out = ""
    for (i = first; i <= NF; i++) {
        if (substr($i, 1, 1) == "@") {
            if (!(substr($i, 2) in groups)) {
                print "Layering: the table uses the undefined group " $i "." > "/dev/stderr"
                broken = 1
            }
            out = out " " groups[substr($i, 2)]
        } else {
            out = out " " $i
        }
    }
    return substr(out, 2)
}

function dirOf(path,   slash) {
    slash = match(path, /\/[^\/]*$/)
    return slash ? substr(path, 1, slash - 1) : ""
}

# Whether a pattern of the table matches a path of src/.
function matches(pattern, path,   n, head) {
    n = length(pattern)
    if (pattern == "*")
        return index(path, "/") == 0
    if (substr(pattern, n) == "/")
        return substr(path, 1, n) == pattern
    if (substr(pattern, n - 1) == "/*" || substr(pattern, n - 1) == ".*") {
        head = substr(pattern, 1, n - 1)
        return substr(path, 1, n - 1) == head && index(substr(path, n), "/") == 0
    }
    return pattern == path
}

function matchesAny(patterns, path,   count, list, i) {
    count = split(patterns, list, " ")
    for (i = 1; i <= count; i++)
        if (matches(list[i], path))
            return 1
    return 0
}

# The layer that holds a file: the file named exactly, then its class with the part files, then the deepest folder.
function layerOf(path,   name, dot, directory) {
    if (path in holder)
        return holder[path]
    name = path
    sub(/.*\//, "", name)
    dot = index(name, ".")
    directory = dirOf(path)
    if (dot && ((directory == "" ? "" : directory "/") substr(name, 1, dot) "*") in holder)
        return holder[(directory == "" ? "" : directory "/") substr(name, 1, dot) "*"]
    while (directory != "") {
        if ((directory "/") in holder)
            return holder[directory "/"]
        directory = dirOf(directory)
    }
    if (index(path, "/") == 0 && ("*" in holder))
        return holder["*"]
    return ""
}

# Collapses "." and ".." in a relative path.
function normalise(path,   count, parts, out, depth, i) {
    count = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= count; i++) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == "..") {
            if (depth == 0)
                return ""
            depth--
        } else {
            out[++depth] = parts[i]
        }
    }
    path = ""
    for (i = 1; i <= depth; i++)
        path = path (i > 1 ? "/" : "") out[i]
    return path
}

function checkEdge(file, target, layer,   i) {
    for (i = 1; i <= knownCount; i++) {
        if (matches(knownFile[i], file) && knownTarget[i] == target) {
            knownSeen[i]++
            return
        }
    }
    # The verdict depends on the layer and the include only: each pair is judged once.
    if (!((layer, target) in verdict)) {
        verdict[layer, target] = ""
        for (i = 1; i <= forbiddenCount[layer] && verdict[layer, target] == ""; i++)
            if (matches(forbidden[layer, i], target))
                verdict[layer, target] = ", which the layer " layer " forbids (" forbidden[layer, i] "): " reason[layer, i]
        if (verdict[layer, target] == "" && !matchesAny(allowed[layer], target))
            verdict[layer, target] = ": not an allowed edge of the layer " layer " (it may include: " allowed[layer] ")"
    }
    if (verdict[layer, target] != "")
        fail("src/" file " includes src/" target verdict[layer, target])
}

BEGIN { section = "table" }
/^@@files$/ { section = "files"; next }
/^@@includes$/ { section = "includes"; next }

section == "table" {
    if ($0 ~ /^[[:space:]]*(#|$)/)
        next
    if ($1 == "define") {
        groups[$2] = expand(3)
    } else if ($1 == "layer") {
        layer = $2
        if ($3 != "=") {
            print "Layering: the table row \"" $0 "\" lacks its \"=\"." > "/dev/stderr"
            broken = 1
        }
        layerNames[++layerCount] = layer
        members[layer] = expand(4)
        count = split(members[layer], list, " ")
        for (i = 1; i <= count; i++) {
            if (list[i] in holder) {
                print "Layering: the layers " holder[list[i]] " and " layer " both hold " list[i] "." > "/dev/stderr"
                broken = 1
            }
            holder[list[i]] = layer
        }
    } else if ($1 == "like") {
        if (!($2 in members)) {
            print "Layering: the layer " layer " is like " $2 ", which is no earlier layer." > "/dev/stderr"
            broken = 1
        }
        allowed[layer] = allowed[layer] (allowed[layer] == "" ? "" : " ") allowed[$2]
        for (i = 1; i <= forbiddenCount[$2]; i++) {
            forbidden[layer, ++forbiddenCount[layer]] = forbidden[$2, i]
            reason[layer, forbiddenCount[layer]] = reason[$2, i]
        }
    } else if ($1 == "may") {
        allowed[layer] = allowed[layer] (allowed[layer] == "" ? "" : " ") expand(2)
    } else if ($1 == "not") {
        i = ++forbiddenCount[layer]
        forbidden[layer, i] = $2
        why = $0
        sub(/^[[:space:]]*not[[:space:]]+[^[:space:]]+[[:space:]]+/, "", why)
        reason[layer, i] = why
    } else if ($1 == "known") {
        knownCount++
        knownFile[knownCount] = $2
        knownTarget[knownCount] = $3
    } else {
        print "Layering: the table row \"" $0 "\" is not understood." > "/dev/stderr"
        broken = 1
    }
    next
}

section == "files" {
    exists[$0] = 1
    fileNames[++fileCount] = $0
    next
}

section == "includes" {
    colon = index($0, ":")
    file = substr($0, 3, colon - 3)
    line = substr($0, colon + 1)
    if (!match(line, /[<"][^>"]*[>"]/))
        next
    include = substr(line, RSTART + 1, RLENGTH - 2)
    directory = dirOf(file)
    target = normalise((directory == "" ? "" : directory "/") include)
    if (!(target in exists)) {
        target = normalise(include)
        if (!(target in exists))
            next
    }
    if (!(file in layerCache))
        layerCache[file] = layerOf(file)
    if (layerCache[file] != "")
        checkEdge(file, target, layerCache[file])
    next
}

END {
    if (broken)
        exit 2
    for (i = 1; i <= fileCount; i++) {
        if (layerOf(fileNames[i]) == "")
            fail("src/" fileNames[i] " lies in no layer: its folder needs a row")
        else
            held[layerOf(fileNames[i])] = 1
    }
    for (i = 1; i <= knownCount; i++) {
        if (!knownSeen[i])
            fail("the known back-edge of src/" knownFile[i] " to src/" knownTarget[i] " is gone: remove its row")
        else
            knownEdges += knownSeen[i]
    }
    if (violations) {
        print "Layering: " violations " fault(s) in " fileCount " files." > "/dev/stderr"
        exit 1
    }
    printf "Layering: %d files in %d layers, no back-edge beyond the %d known ones listed in scripts/check-layers.sh.\n", fileCount, length(held), knownEdges
}
'
