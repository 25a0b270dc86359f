#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then runs the
# Base and foundation tests again under a comma-decimal locale, and under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --parallel "$jobs" --output-on-failure --timeout 300

# Numbers must not depend on the user's locale.
LC_ALL=de_DE.UTF-8 ctest --test-dir "$root/build" --parallel "$jobs" --output-on-failure --timeout 300 -L "^(base|foundation)$"

OVALIS_BUILD_TARGETS="OvalisTestsLabel_base OvalisTestsLabel_foundation" \
    bash "$root/scripts/build.sh" "$root/build-asan" -DOVALIS_SANITIZE=address \
    -DOVALIS_BUILD_BENCHMARKS=OFF -DOVALIS_BUILD_EXAMPLES=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --parallel "$jobs" --output-on-failure --timeout 300 -L "^(base|foundation)$"
