#!/usr/bin/env bash
# The Linux suite under the compiler's run-time checkers, each in a build folder of its own:
#   build-asan   everything, with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
#                run through CTest;
#   build-tsan   the processor, editor and module tests, with ThreadSanitizer.
# Any finding ends its test with an error, so the script fails. Extra arguments go to both
# CMake configurations (for example -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${QUILLMERE_JOBS:-$(nproc)}"
asan_build="${QUILLMERE_ASAN_BUILD_DIR:-$here/build-asan}"
tsan_build="${QUILLMERE_TSAN_BUILD_DIR:-$here/build-tsan}"

bash "$here/scripts/deps.sh"

# Optimised, without the Release build's link-time optimisation (slow and of no use here), with
# frame pointers for readable reports. Every finding aborts instead of printing and going on.
configure()
{
    local folder="$1" flags="$2"
    shift 2
    local sanitize="$flags -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

    cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
          -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
          -DCMAKE_MODULE_LINKER_FLAGS="$flags" "$@"
}

# ---- AddressSanitizer + UndefinedBehaviorSanitizer: the whole Linux suite ----
configure "$asan_build" "-fsanitize=address,undefined" "$@"
cmake --build "$asan_build" -j "$jobs"

# The real-time test stays out: to count what processBlock allocates and locks it replaces
# malloc and free with the C library's own functions and wraps the pthread locking calls,
# which takes memory past the checker that has to see every allocation.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$asan_build" && ctest --output-on-failure -j "$jobs" -E '^quillmere_realtime_tests$')

# ---- ThreadSanitizer: the processor, editor and module tests ----
configure "$tsan_build" "-fsanitize=thread" "$@"
cmake --build "$tsan_build" -j "$jobs" --target quillmere_processor_tests quillmere_editor_tests quillmere_module_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$tsan_build/tests/processor/quillmere_processor_tests"
"$tsan_build/tests/editor/quillmere_editor_tests"

# The module as a host loads it. Its stress tests (a host's UI thread restoring states, setting
# parameters and reading texts while an audio thread processes and the macro timer runs on the
# plug-in's own message thread) run for longer here than in the ordinary suite: 5 s unless
# QUILLMERE_STRESS_SECONDS says otherwise.
QUILLMERE_STRESS_SECONDS="${QUILLMERE_STRESS_SECONDS:-5}" "$tsan_build/tests/module/quillmere_module_tests" \
    "$tsan_build/Quillmere_artefacts/RelWithDebInfo/VST3/Quillmere.vst3/Contents/x86_64-linux/Quillmere.so"
