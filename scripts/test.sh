#!/usr/bin/env bash
# Installs what is missing, checks the layering of src/, builds (and builds again with each build option off), and
# runs the whole test suite; then runs the Base and foundation tests again under a comma-decimal locale, the suites
# that read outside bytes or run threads under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# suites under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# Runs ctest on a build tree; a failed run ends with what each failed test said first, where a long log's tail shows it.
run_tests () {
    local tree="$1"
    shift
    local status=0
    ctest --test-dir "$tree" --parallel "$jobs" --output-on-failure --timeout 300 "$@" || status=$?

    if [ "$status" -ne 0 ]; then
        bash "$root/scripts/failure-digest.sh" "$tree" || true
    fi

    return "$status"
}

bash "$root/scripts/setup.sh"

# Layers only look down (the allowed edges are listed in the script).
bash "$root/scripts/check-layers.sh"

bash "$root/scripts/build.sh" "$root/build"
# Every OVALIS_BUILD_* option builds when off; in the built tree only what an option changes is built again.
bash "$root/scripts/check-build-options.sh" "$root/build"
run_tests "$root/build"

# Numbers must not depend on the user's locale.
LC_ALL=de_DE.UTF-8 run_tests "$root/build" -L "^(base|foundation)$"

# Readers of outside bytes (images, meshes and the math that indexes their triangles, HTTP, caches, JSON), the GPU
# suites and the tile world (random layouts and parameters) under ASan and UBSan.
asan_labels="base foundation math pixel vertex wave audio remote net resources vulkan platform shaders input core graphics renderer textures geometry overlay materials scenes physics renderables import postprocessing tileworld"
OVALIS_BUILD_TARGETS="$(printf 'OvalisTestsLabel_%s ' $asan_labels)" \
    bash "$root/scripts/build.sh" "$root/build-asan" -DOVALIS_SANITIZE=address \
    -DOVALIS_BUILD_BENCHMARKS=OFF -DOVALIS_BUILD_EXAMPLES=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests "$root/build-asan" -L "^(${asan_labels// /|})$"

# Threaded code under ThreadSanitizer.
tsan_labels="base foundation audio core remote net resources vulkan platform shaders input graphics renderer textures geometry overlay materials scenes renderables postprocessing"
OVALIS_BUILD_TARGETS="$(printf 'OvalisTestsLabel_%s ' $tsan_labels)" \
    bash "$root/scripts/build.sh" "$root/build-tsan" -DOVALIS_SANITIZE=thread \
    -DOVALIS_BUILD_BENCHMARKS=OFF -DOVALIS_BUILD_EXAMPLES=OFF
TSAN_OPTIONS=halt_on_error=1 \
    run_tests "$root/build-tsan" -L "^(${tsan_labels// /|})$"
