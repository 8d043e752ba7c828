# Sourced by bench/net_share.sh with --many: the 10,000 one-page files
# walked on the sshfs mount by one run and by the recipes that spread them
# over many, beside cat of them all.

start_server sshfs
tool=$(printf '%q' "${tools[0]}")
# The README's recipes without --bar and --joblog, the files named by
# find in the share's folder; each recipe's runs walk them with nothing
# to lower. Debian's parallel prints no citation notice.
find_files="find pages -name '*.djvu' -print0 | sort -z"
recipes=(
	"\`xargs -0 cat\`|$find_files | xargs -0 cat"
	"one run at a time (\`xargs -0\`)|$find_files | xargs -0 $tool --version=65535"
	"README's \`parallel -0 -X\` (a run a core)|$find_files | parallel -0 -X $tool --version=65535"
	"\`parallel -0 -X -j 32 -n 100\`|$find_files | parallel -0 -X -j 32 -n 100 $tool --version=65535"
	"\`xargs -0 -P 32 -n 50\`|$find_files | xargs -0 -P 32 -n 50 $tool --version=65535"
)
header="| recipe |"
rule="|---|"
for rtt in $many_rtts; do header+=" $rtt ms | /cat | requests, $rtt ms |"; rule+="---|---|---|"; done
rows=()
for entry in "${recipes[@]}"; do rows+=("| ${entry%%|*} |"); done
for rtt in $many_rtts; do
	start_link "$rtt" "$server_port" "${link_options[@]}"
	cat_s=
	for ((r = 0; r < ${#recipes[@]}; r++)); do
		s=$(timed sshfs : "${recipes[r]#*|}")
		[ -n "$cat_s" ] || cat_s=$s
		rows[r]+=" $s | $(ratio "$s" "$cat_s") | $(cat "$work/requests") |"
		echo "${rows[r]}" >&2
	done
done
say ""
say "## Many files on sshfs: the 10,000 one-page files walked (--version=65535), one cold run each"
say ""
say "${names[0]}; /cat: the ratio to \`xargs -0 cat\` of all the files."
say ""
say "$header"
say "$rule"
for row in "${rows[@]}"; do say "$row"; done
