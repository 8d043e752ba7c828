# Sourced by bench/net_share.sh with --wine: levelcap.exe under Wine
# walking the book on the sshfs mount, less Wine's own start.

rtt=$wine_rtt
start_server sshfs
start_link "$rtt" "$server_port" "${link_options[@]}"
# A prefix of the benchmark's own (made by the first run, which takes
# a while), its server kept running between the runs.
export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=-all
cp "$documents/one.djvu" "$work/tiny.djvu"
exe=$(printf '%q' "$wine_exe")
if [ ! -d "$WINEPREFIX" ]; then
	wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
	wineserver -w
fi
wineserver -p
wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
starts=()
walks=()
for ((i = 0; i < runs; i++)); do
	started=$EPOCHREALTIME
	wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
	ended=$EPOCHREALTIME
	starts+=("$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')")
	walks+=("$(timed sshfs : "wine $exe --version=65535 book.djvu")")
done
start_s=$(printf '%s\n' "${starts[@]}" | median)
walk_s=$(printf '%s\n' "${walks[@]}" | median)
walk_requests=$(cat "$work/requests")
cat_s=$(measure sshfs : "cat book.djvu")
less=$(awk -v a="$walk_s" -v b="$start_s" 'BEGIN { printf "%.3f", a - b }')
say ""
say "## levelcap.exe under Wine on sshfs, $rtt ms"
say ""
say "| what | seconds |"
say "|---|---|"
say "| \`cat book.djvu\` | $cat_s |"
say "| Wine's start (a warm run on a 10 kB local file) | $start_s |"
say "| levelcap.exe, book, walk (--version=65535) | $walk_s |"
say "| the walk less Wine's start | $less ($(ratio "$less" "$cat_s")x cat) |"
say ""
say "$wine_exe; requests of the last walk: $walk_requests"
wineserver -k || true
