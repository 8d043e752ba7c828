#!/bin/bash
# A build without 64-bit offsets must fail to compile: on a 32-bit system
# off_t would otherwise be 32 bits, and offsets past 2 GiB would be cut
# short without a word. The system calls are compiled for i686 with and
# without _FILE_OFFSET_BITS=64, as a distribution's own build line might
# leave it out.
#
# usage: offset_guard.sh SOURCE_FOLDER
set -eu
calls=$(realpath "$1")/src/platform_posix.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

compile() { i686-linux-gnu-g++ -std=c++17 -fsyntax-only "$@" "$calls"; }
compile -D_FILE_OFFSET_BITS=64 || fail "the system calls do not compile for i686 with 64-bit offsets"
if compile 2> "$work/errors"; then
	fail "the system calls compile for i686 with a 32-bit off_t"
fi
grep -q 'build with -D_FILE_OFFSET_BITS=64: offsets need 64 bits' "$work/errors" ||
	fail "not refused for the size of off_t: $(cat "$work/errors")"
echo "ok: without 64-bit offsets the build for i686 stops at the size of off_t"
