# Wine as the Windows tests run it, sourced by differential.sh and
# console_window.sh with $work their scratch folder: a prefix of its own and
# a home there too, so that nothing depends on the machine's; a UTF-8
# locale, through which Wine maps Unicode file names; no debug output, no
# menu entries, no offer to install Mono or Gecko. Its socket folder goes in
# TMPDIR, the scratch folder too. XDG_RUNTIME_DIR is a folder of the test's
# own, as a login session has one: Debian 13's Wine aborts when TMPDIR is
# set and the session's /run/user/UID is missing (root with no login
# session: a chroot, a container, sudo), and prints an error about it at a
# console when the variable is unset.
export WINEPREFIX=$work/wine HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEDLLOVERRIDES='winemenubuilder.exe,mscoree,mshtml=d'
mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
