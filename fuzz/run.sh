#!/bin/bash
# Fuzzes the tool with AFL++ through levelcap-check, which runs the tool twice
# on a copy of every input and aborts when a run breaks a promise: a broken
# promise is recorded as a crash. Builds the instrumented tool in BUILD,
# starts from the seeds and the regression files, and fails when the fuzzer
# found any crash or hang.
#
# usage: fuzz/run.sh BUILD OUTPUT SECONDS [AFL-FUZZ-OPTION...]
#
# A campaign stops early, with its figures, when afl-fuzz is interrupted
# (kill -INT with the fuzzer_pid of OUTPUT/default/fuzzer_stats).
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 3 ]; then
	echo "usage: fuzz/run.sh BUILD OUTPUT SECONDS [AFL-FUZZ-OPTION...]" >&2
	exit 2
fi
build=$1 output=$2 seconds=$3
shift 3
command -v afl-clang-fast++ > /dev/null ||
	{ echo "fuzz/run.sh: needs AFL++ (as root: apt-get install --no-install-recommends afl++)" >&2; exit 2; }

# The checker's scratch copies go in a folder of this run's own, under
# TMPDIR, removed when the run ends, also when it is stopped early.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/levelcap-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
export TMPDIR=$scratch

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	-DCMAKE_CXX_COMPILER=afl-clang-fast++ > /dev/null
cmake --build "$build" > /dev/null

rm -rf "$output"
mkdir -p "$output/inputs"
find "$source/fuzz/seeds" "$source/fuzz/regressions" -type f -exec cp {} "$output/inputs" \;

# No terminal, no tuning of the machine: a box for tests may refuse both,
# and crashes are counted from the findings, not from core files.
AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
	afl-fuzz -i "$output/inputs" -o "$output" -x "$source/fuzz/djvu.dict" \
	-G 8192 -t 2000 -V "$seconds" "$@" \
	-- "$build/fuzz/levelcap-check" "$build/levelcap" @@ > "$output/afl-fuzz.log" ||
	{ tail -n 20 "$output/afl-fuzz.log" >&2; exit 1; }

stats=$output/default/fuzzer_stats
grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|bitmap_cvg|edges_found|total_edges|saved_crashes|saved_hangs) ' "$stats"
findings=$(find "$output/default/crashes" "$output/default/hangs" -type f ! -name README.txt | wc -l)
if [ "$findings" != 0 ]; then
	echo "FAIL: $findings crashes or hangs in $output/default" >&2
	exit 1
fi
