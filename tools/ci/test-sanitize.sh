#!/bin/bash
# The unit and widget tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a smoke test of the real program built so;
# then the save file's fuzzer (clang's libFuzzer, with both sanitizers) for a
# bounded time. FUZZ_SECONDS sets that time.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libgtest-dev clang libclang-rt-dev \
    xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick

# Every finding ends the run with a stack: no recovering from undefined
# behaviour, and leaks count too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCLICKERINOS_WERROR=ON \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
# Only what runs here: the game, the tests of every folder but the end-to-end and fault tests,
# and the end-to-end tests of the smoke test below (build-test has built them all).
folders=$(ninja -C build-asan -t targets all | sed -n 's|^\(tests/[^/]*/all\): phony$|\1|p' |
    grep -v -e '^tests/e2e/' -e '^tests/faults/')
cmake --build build-asan --target clickerinos internal $folders \
    test_e2e_startup test_e2e_onboth test_e2e_startfailures
# The end-to-end and fault tests not built stand in ctest's list as TARGET_NOT_BUILT.
(cd build-asan && ctest --output-on-failure -j2 --timeout 300 -LE "e2e|faults" -E '_NOT_BUILT$')
# The real program under both sanitizers: a start, a click, the keys and
# "Quit"; a start-up that fails once its timers run, its message box left
# open past their time; no display at all. Not strict about strings here:
# the X keyboard library copies counted strings with strndup, rightly. Leaks
# in the system's libraries are not ours to mend.
# Each of these must name a test still: a renamed test would otherwise leave the smoke test
# quietly smaller.
smoke=('StartUp\.TheSaveIsStamped' 'Play\.PressesOnTheDrawing' 'Play\.KeysToggleTheirWindows'
    'StartUpFailure\.')
for name in "${smoke[@]}"; do
    (cd build-asan && ctest -N -L e2e -R "^(OnBoth/)?$name") | grep -q '^Total Tests: [1-9]' ||
        { echo "test-sanitize: no end-to-end test is named $name any more" >&2; exit 1; }
done
smoke=$(IFS='|' && echo "^(OnBoth/)?(${smoke[*]})")
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/../tools/ci/lsan-system.supp":print_suppressions=0 \
    ctest --output-on-failure -j2 --timeout 300 --no-tests=error -L e2e -R "$smoke")

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz
# New inputs go to a scratch folder; the seeds in the repository stay as they are.
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
# Its log names every new input; only the end of it is worth reading.
if ! build-fuzz/fuzz_savefile -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/ "$found" fuzz/corpus 2>build-fuzz/fuzz.log; then
    tail -n 60 build-fuzz/fuzz.log
    echo "fuzz_savefile: failed; the input that did it is in build-fuzz/ (crash-*, leak-*, timeout-*)"
    exit 1
fi
grep -E "^(Done|stat::number_of_executed_units)" build-fuzz/fuzz.log
