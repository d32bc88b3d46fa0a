#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (in ./build-fuzz, or QUILLMERE_FUZZ_BUILD_DIR) and runs every target side by side for the
# given minutes (default 10). Any further arguments go to cmake.
#
# The seeds are tests/fuzz/corpus/<target>; the inputs a run adds go to <build>/corpus/<target>
# and findings to <build>/findings/<target>, never into the repository. Prints each target's
# execution count; exits non-zero when a target found a crash, a hang or a leak, after
# printing where its reproducer went.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${QUILLMERE_JOBS:-$(nproc)}"
minutes="${1:-10}"
shift || true

targets=(state-restore component-state settings-file host-abuse)

if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
    echo "usage: $0 [minutes] [cmake arguments...]" >&2
    exit 2
fi

clang_c="$(command -v clang-14 || command -v clang || true)"
clang_cxx="$(command -v clang++-14 || command -v clang++ || true)"

if [ -z "$clang_c" ] || [ -z "$clang_cxx" ]; then
    echo "fuzz.sh needs clang with libFuzzer (Debian: clang-14 libclang-rt-14-dev)" >&2
    exit 2
fi

# Everything is instrumented, the module and the framework included, so the fuzzer sees
# the coverage of the code the inputs reach. No LTO (Release only), hence RelWithDebInfo.
# The module leaves the sanitizers' and the coverage's entry points to the fuzz target that
# loads it, so its link allows undefined symbols.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$here" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" \
    -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitizers -Wl,-z,undefs" \
    -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF -DQUILLMERE_BUILD_TOOLS=OFF \
    -DQUILLMERE_BUILD_FUZZ=ON "$@"
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/quillmere_fuzz_}"

# No X display for the targets: with none named the module looks for none, so they stay
# headless whatever X servers come and go on the machine (another job's Xvfb, say).
#
# Except host-abuse, which opens editors as a Linux host does: it gets an X server of its own,
# a private Xvfb that lives until every target has stopped, so that attaching builds and paints
# real windows. Without Xvfb it runs headless like the others.
xvfb_pid=""
host_abuse_display=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT

if command -v Xvfb >/dev/null; then
    # Xvfb picks a free display itself and reports it, so parallel runs never collide.
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>"$build/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] && host_abuse_display=":$(cat "$display_file")"
    rm -f "$display_file"
fi

if [ -z "$host_abuse_display" ]; then
    echo "host-abuse: no Xvfb (see $build/xvfb.log, or install xvfb), its editors stay headless"
fi

# Leaks are findings too; the framework's singletons live until exit on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# An input of up to 4 KB that keeps a target busy for a second is a finding: reading a state
# costs time in proportion to its size. A normal input takes a fraction of that; on a heavily
# loaded machine, where the checked build runs slower, QUILLMERE_FUZZ_TIMEOUT (seconds) allows more.
max_len=4096
timeout_seconds="${QUILLMERE_FUZZ_TIMEOUT:-1}"

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    display=""
    [ "$target" != host-abuse ] || display="$host_abuse_display"
    DISPLAY="$display" "$build/tests/fuzz/quillmere_fuzz_$target" \
        -max_total_time=$((minutes * 60)) -max_len=$max_len -timeout=$timeout_seconds -rss_limit_mb=4096 -print_final_stats=1 \
        -dict="$here/tests/fuzz/quillmere.dict" -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$here/tests/fuzz/corpus/$target" \
        > "$build/fuzz-$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    log="$build/fuzz-$target.log"
    result=0
    wait "${pids[$i]}" || result=$?

    executions="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)"
    echo "$target: ${executions:-unknown} executions (log: $log)"

    if [ "$result" -ne 0 ]; then
        status=1
        echo "$target: FOUND a fault (exit $result):"
        grep -E '^==[0-9]+==ERROR|^SUMMARY|fuzz check failed|ALARM|Test unit written to' "$log" | sed 's/^/    /' || true
    fi
done

exit "$status"
