# Wine as the Windows tests run it, sourced by differential.sh and
# console_window.sh with $work their scratch folder: a prefix of its own and
# a home there too, so that nothing depends on the machine's; a UTF-8
# locale, through which Wine maps Unicode file names; no debug output, no
# menu entries, no offer to install Mono or Gecko.
#
# Debian's Wine keeps its server's socket in a folder it makes under /tmp
# (wine-XXXXXX) or under TMPDIR, but Debian 13's aborts ("free(): invalid
# pointer") when TMPDIR is set and the login session's /run/user/UID is
# missing, as it is for root in a chroot, a container or under sudo: TMPDIR
# is left unset, and stop_wine removes that folder. XDG_RUNTIME_DIR is a
# folder of the test's own, as a login session has one: without it Debian
# 13's Wine prints an error about it at a console.
unset TMPDIR
export WINEPREFIX=$work/wine HOME=$work/home XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEDLLOVERRIDES='winemenubuilder.exe,mscoree,mshtml=d'
mkdir -p "$WINEPREFIX" "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# stop_wine: stops the server, and removes the folder of its socket, named
# for the prefix's device and inode in hexadecimal, and the wine-XXXXXX
# folder around it once that is empty.
stop_wine() {
	wineserver -k > /dev/null 2>&1 || true
	[ -d "$WINEPREFIX" ] || return 0
	local server folder
	server=$(printf 'server-%x-%x' "0x$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
	for folder in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
		[ -d "$folder" ] || continue
		rm -rf "$folder"
		rmdir "$(dirname "$folder")" 2> /dev/null || true
	done
}
