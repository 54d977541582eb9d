#!/usr/bin/env bash
# Installs what is missing (the tests' own packages of
# scripts/packages-test.txt included), builds Lumivex with its tests and runs
# every test: first the ordinary build in build/ (testing on again after
# scripts/run.sh turned it off there), then a second build in build-sanitize/
# under AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer. Both builds fail on any compiler warning. Exits
# non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test

"$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=ON -DLUMIVEX_WERROR=ON
(cd "$root/build" && ctest --output-on-failure)

# Any leak fails a test, except the one-time allocations of Qt and the
# libraries below it listed in tests/lsan.supp. Whole allocation stacks (Qt
# has no frame pointers) let those entries match exactly.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build-sanitize" -DBUILD_TESTING=ON -DLUMIVEX_SANITIZE=ON -DLUMIVEX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-sanitize" && ctest --output-on-failure)
