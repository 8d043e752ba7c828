#!/bin/bash
# Checks what Windows users get: levelcap.exe needs no DLL beyond those
# Windows ships, and the ZIP that cpack makes from the Windows build holds,
# in one folder, the tool, a README for Windows, the news, the licence, the
# manual as an HTML page and the page that runs the tool in a browser, each
# the same as the build's or the source's.
#
# usage: windows_package.sh WINDOWS_BUILD SOURCE_FOLDER
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# KERNEL32 and the C runtime: nothing from the compiler (libstdc++,
# libgcc, winpthread) is left to find at run time.
x86_64-w64-mingw32-objdump -p "$build/levelcap.exe" | sed -n 's/^\tDLL Name: //p' | sort > "$work/dlls"
printf 'KERNEL32.dll\nmsvcrt.dll\n' > "$work/dlls.expected"
cmp -s "$work/dlls" "$work/dlls.expected" || fail "levelcap.exe imports: $(cat "$work/dlls")"
echo "ok: levelcap.exe imports $(tr '\n' ' ' < "$work/dlls")"

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
	fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^project(levelcap VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
folder=levelcap-$version-win64
zip=$work/out/$folder.zip
[ -f "$zip" ] || fail "no $folder.zip: $(ls "$work/out")"

printf '%s\n' "$folder/LICENSE.txt" "$folder/NEWS.txt" "$folder/README.txt" "$folder/levelcap.exe" \
	"$folder/levelcap.1.html" "$folder/levelcap.html" |
	sort > "$work/names.expected"
unzip -Z1 "$zip" | grep -v '/$' | sort > "$work/names"
cmp -s "$work/names" "$work/names.expected" || fail "the ZIP holds: $(cat "$work/names")"

unzip -q "$zip" -d "$work/unpacked"
cd "$work/unpacked/$folder"
cmp -s levelcap.exe "$build/levelcap.exe" || fail "levelcap.exe is not the build's"
# The README for Windows, its version filled in, every line ended by "\r\n".
sed "s/@PROJECT_VERSION@/$version/g; s/\$/\r/" "$source/packaging/README-windows.txt" | cmp -s - README.txt ||
	fail "README.txt is not packaging/README-windows.txt with Windows line ends"
sed 's/$/\r/' "$source/NEWS" | cmp -s - NEWS.txt || fail "NEWS.txt is not NEWS with Windows line ends"
cmp -s LICENSE.txt "$source/LICENSE" || fail "LICENSE.txt is not LICENSE"
cmp -s levelcap.1.html "$build/levelcap.1.html" || fail "levelcap.1.html is not the build's"
# The manual: a whole HTML document with the man page's name line.
grep -q '^<!DOCTYPE html>' levelcap.1.html && grep -q '</html>' levelcap.1.html ||
	fail "levelcap.1.html is not a whole HTML page"
name_line=$(sed -n 's/^\.Nd //p' "$source/man/levelcap.1")
tr -s ' \n' '  ' < levelcap.1.html | grep -qF "$name_line" || fail "levelcap.1.html lacks \"$name_line\""
# The page that runs the tool is the build's, its WebAssembly inside it.
cmp -s levelcap.html "$build/levelcap.html" || fail "levelcap.html is not the build's"
# esbuild puts the WebAssembly in the page's script as one base64 string,
# which begins as the module's magic bytes, "\0asm", encode: "AGFzbQ".
cmp -s <(grep -o '"AGFzbQ[^"]*"' levelcap.html | cut -d'"' -f2 | base64 -d) "$build/levelcap.wasm" ||
	fail "levelcap.html does not hold the build's levelcap.wasm"
echo "ok: $folder.zip holds $(tr '\n' ' ' < "$work/names")"
