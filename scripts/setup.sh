#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# example host need. This is the only place that lists them. Packages already
# installed are skipped; apt is only touched when something is missing.
set -euo pipefail

PACKAGES=(
    # Toolchain and build
    g++ cmake ninja-build ccache pkg-config git
    # Tests and benchmarks
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # Reference tools and libraries used by tests and benchmarks
    coreutils openssl libssl-dev zlib1g-dev libxml2-utils
    # Math library cross-checks
    libglm-dev libbullet-dev
    # Thread-pool benchmark peer (oneTBB, benchmark only)
    libtbb-dev
    # The ocean-wave benchmark's FFT peer (FFTW, benchmark only)
    libfftw3-dev
    # The OpenMP runtime of the BC7 benchmark's peer program (bc7enc, from npm: benchmark only)
    libomp5-14
    # Textures: zstd supercompression of KTX2 containers
    libzstd-dev
    # Pixel factory: image codecs, fonts, and reference tools for the tests
    libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libfreetype-dev fonts-dejavu-core
    imagemagick webp libtiff-tools netpbm libjpeg-turbo-progs pngcheck
    # JSON documents, and a reference JSON checker for the console's command list
    libjsoncpp-dev jq
    # System information: processor identification and topology
    libcpu-features-dev libhwloc-dev
    # Locales, for the run of the suite under a comma-decimal locale
    locales
    # Vertex factory: an independent mesh reader and exporter for the model-format tests; its sample models
    # (OBJ files under /usr/share/assimp/models) feed the mesh renderable tests
    assimp-utils assimp-testmodels
    # Vertex factory: an independent closedness and orientation check of generated solids (STL)
    admesh
    # Platform and Vulkan: windowing library, Vulkan headers (with the layer interface vk_layer.h of the tests' fault layer) and loader,
    # volk; the X11 pieces of the native window
    libglfw3-dev libvulkan-dev libvulkan-volk-dev libx11-dev libxss-dev
    # GPU tests: the CPU Vulkan driver (lavapipe), the validation layer, vulkaninfo, a virtual display and window automation
    mesa-vulkan-drivers vulkan-validationlayers vulkan-tools xvfb xdotool
    # Engine core: cyclictest, the reference of the logics-thread lateness benchmark; socat drives the remote console in tests
    rt-tests socat
    # Vertex factory: mesh simplification
    libmeshoptimizer-dev
    # glTF import: simdjson parses the documents, Draco decodes compressed primitives; gltfpack makes the compressed
    # test files, assimp (its library) and tinygltf are the references of the import tests and benchmarks
    libsimdjson-dev libdraco-dev
    gltfpack libassimp-dev libtinygltf-dev
    # FBX import: the library reads FBX files through assimp (libassimp-dev above) behind its own adapter
    # WAD import: freedoom's IWADs are the maps of the import checks; deutex (in /usr/games) lists their directories
    # and textures; glbsp builds the nodes of the maps the tests write and is the import benchmark's peer
    freedoom deutex glbsp
    # Networking: standalone asio; curl drives the HTTP server checks, wrk and nginx the throughput benchmark
    libasio-dev curl wrk nginx-light
    # HTTPS client: a CONNECT proxy for the tunnelling tests
    tinyproxy
    # Host networking and devices: the Wi-Fi scan's netlink library; the interface list's reference (ip),
    # network namespaces for the multicast and SSDP tests, socat as TCP echo peer and serial pty pair
    libnl-genl-3-dev iproute2 socat
    # Shaders: glslang compiles generated GLSL to SPIR-V; spirv-val checks the binaries in tests
    glslang-dev glslang-tools spirv-tools
    # Wave factory: audio files (WAV, FLAC, Ogg/Vorbis, MP3), resampling and soundfont rendering of MIDI files;
    # the General MIDI soundfont and sox (with its MP3 and Ogg formats) make and measure the test sounds
    libsndfile1-dev libsamplerate0-dev libfluidsynth-dev fluid-soundfont-gm sox libsox-fmt-all
    # Audio layer: OpenAL Soft (its wave and null backends and loopback devices play in the tests), TagLib for the
    # titles and artists of music files; openal-info is the reference of the device and extension lists
    libopenal-dev libtag1-dev openal-info
    # ALSA's error handler keeps the probe of a machine without a sound card quiet (OpenAL Soft's ALSA backend)
    libasound2-dev
    # Desktop services: dialogs through zenity, desktop commands through xdg-open, notifications over the session
    # D-Bus (sd-bus), the session bus for their tests, the camera's V4L2 headers; ffmpeg is the colour reference
    zenity xdg-utils dbus dbus-bin libsystemd-dev linux-libc-dev ffmpeg
    # Sky: python3-ephem's star list writes the reference star catalogue of the tests (and gives sun and moon positions);
    # python3-numpy is the moon photometry benchmark's vectorised peer
    python3 python3-ephem python3-numpy
    # Video recording: VP9 encoding into IVF files (libvpx); vpxenc is the encoding benchmark's peer
    libvpx-dev vpx-tools
    # Benchmark only: libyuv's ARGBToI420 is the colour-conversion benchmark's peer
    libyuv-dev
    # Benchmark only: libnova's VSOP87 sun and planets are the celestial clock's observation search's peer
    libnova-dev
    # Benchmark only: Embree 3 counts the ray crossings of the X-ray analyser's benchmark on the CPU
    libembree-dev
    # USD import: LZ4 decompresses the sections of USDC crates; python3-lz4 writes the crates of the tests
    liblz4-dev python3-lz4
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

SUDO=
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi

if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale: the suite also runs under it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "Unable to generate the de_DE.UTF-8 locale" >&2
fi

# The MCP client check drives the MCP server with the official TypeScript SDK: node and npm
# (Debian's nodejs and npm when the machine has none), then the locked packages of its folder.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if ! command -v npm >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
# The KTX2 checks read and write containers with the ktx-parse package (and fzstd to inflate zstd levels); the BC7
# encoding benchmark measures against the bc7enc program of its npm package (benchmark only); the glTF import checks
# compress files with glTF Transform and validate the files they write with the Khronos glTF validator; the USD import
# checks write archives with three.js's USDZ exporter and read files with the tinyusdz wasm reader.
for client in "$root/tests/Console/MCP/client" "$root/tests/Graphics/KTX2/ktx-parse-client" "$root/bench/bc7enc-peer" "$root/tests/Scenes/Loaders/gltf-tools" "$root/tests/Scenes/Loaders/usd-tools"; do
    # A linked node_modules is another checkout's: "npm ci" here would empty it through the link.
    if [ -L "$client/node_modules" ]; then
        continue
    fi
    if [ ! -d "$client/node_modules" ] || [ "$client/package-lock.json" -nt "$client/node_modules" ]; then
        (cd "$client" && npm ci --no-audit --no-fund)
        touch "$client/node_modules"
    fi
done
