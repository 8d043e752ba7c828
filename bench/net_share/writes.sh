# Sourced by bench/net_share.sh with --writes: the book's version fields
# written on the sshfs mount in each pattern of bench/write_pattern.c.

rtt=$writes_rtt
start_server sshfs
start_link "$rtt" "$server_port" "${link_options[@]}"
# The places the tool writes: the bytes its local run changed, each the
# first of a page's two version bytes.
{ cmp -l "$served/book.djvu" "$work/lowered/0-book.djvu" || true; } | awk '{ print $1 - 1 }' > "$work/offsets"
places=$(wc -l < "$work/offsets")
pattern=$(printf '%q' "$build/write_pattern")
prepare="cp $(printf '%q' "$served/book.djvu") $(printf '%q' "$served/lower.djvu")"
say ""
say "## Writes on sshfs, $rtt ms: the book's $places version fields, 2 bytes each"
say ""
say "| pattern | seconds | requests |"
say "|---|---|---|"
patterns=(
	"2-byte writes, no reads|"
	"each write after a 64-byte read there|-r"
	"writes from 4 threads side by side|-t 4"
	"writes from 16 threads side by side|-t 16"
	"the whole file read first (128 KiB reads), then the writes|-a"
	"the whole file read first, then writes from 16 threads|-a -t 16"
)
for entry in "${patterns[@]}"; do
	label=${entry%%|*}
	mode=${entry#*|}
	expected=$work/lowered/0-book.djvu
	s=$(measure sshfs "$prepare" "$pattern $mode lower.djvu $(printf '%q' "$work/lowered/0-book.djvu") $(printf '%q' "$work/offsets")")
	expected=
	say "| $label | $s | $(cat "$work/requests") |"
done
