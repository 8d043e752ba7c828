# Sourced by bench/net_share.sh for its table: for each client and round
# trip, cat, each tool's walk and lowering, and djvudump on the book and the
# wide book, and the requests of each.

for client in $clients; do
	start_server "$client"
	header="| round trip | file | \`cat\` |"
	rule="|---|---|---|"
	for name in "${names[@]}"; do header+=" $name, walk |"; rule+="---|"; done
	for name in "${names[@]}"; do header+=" $name, lowering to 22 |"; rule+="---|"; done
	header+=" djvudump |"
	rule+="---|"
	rows=()
	counts=()
	for rtt in $rtts; do
		start_link "$rtt" "$server_port" "${link_options[@]}"
		measured=$(round_trip "$client")
		for file in book wide; do
			if [ "$file" = wide ] && awk -v r="$rtt" -v w="$wide_below" 'BEGIN { exit !(r >= w) }'; then
				continue
			fi
			cat_s=$(measure "$client" : "cat $file.djvu")
			counts+=("| $rtt | $file | \`cat\` | $(cat "$work/requests") |")
			row="| $rtt ms ($measured) | $file | $cat_s |"
			for ((t = 0; t < ${#tools[@]}; t++)); do
				s=$(measure "$client" : "$(printf '%q' "${tools[t]}") --version=65535 $file.djvu")
				counts+=("| $rtt | $file | ${names[t]}, walk | $(cat "$work/requests") |")
				row+=" $s ($(ratio "$s" "$cat_s")x) |"
			done
			for ((t = 0; t < ${#tools[@]}; t++)); do
				if [[ " $lower_rtts " != *" $rtt "* || " $lower_files " != *" $file "* ]]; then
					row+=" - |"
					continue
				fi
				rm -f "$served/lower.djvu"
				expected=$work/lowered/$t-$file.djvu
				s=$(measure "$client" "cp $(printf '%q' "$served/$file.djvu") $(printf '%q' "$served/lower.djvu")" \
					"$(printf '%q' "${tools[t]}") lower.djvu")
				expected=
				counts+=("| $rtt | $file | ${names[t]}, lowering | $(cat "$work/requests") |")
				rm -f "$served/lower.djvu"
				back=
				[ ! -s "$work/uploads" ] || back="; written back after $(median < "$work/uploads") s"
				row+=" $s ($(ratio "$s" "$cat_s")x)$back |"
			done
			s=$(measure "$client" : "djvudump $file.djvu")
			counts+=("| $rtt | $file | djvudump | $(cat "$work/requests") |")
			row+=" $s ($(ratio "$s" "$cat_s")x) |"
			rows+=("$row")
			echo "$row" >&2
		done
	done
	say ""
	say "## $client"
	say ""
	say "Round trip: as set, and (in brackets) as measured, the mean of a stat of 200 names not yet seen."
	say ""
	say "$header"
	say "$rule"
	for row in "${rows[@]}"; do say "$row"; done
	say ""
	say "Requests of the last run of each:"
	say ""
	say "| round trip | file | what | requests |"
	say "|---|---|---|---|"
	for row in "${counts[@]}"; do say "$row"; done
done
