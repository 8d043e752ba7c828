# Sourced by bench/net_share.sh: what the client of the last mount asked of
# its server, read from the client's and the server's logs
# (net_share/clients.sh starts them empty).

# requests CLIENT: the requests of the last mount, in one line.
requests() {
	case $1 in
	sshfs)
		# sshfs_debug: "[id] TYPE" for each request sent, "  [id] REPLY
		# Nbytes (Tms)" for each reply; sftp-server's log: each write's size.
		{
			cat "$work/client.log"
			sed -n 's/^.*: write ".* len \([0-9]*\)\r*$/WRITTEN \1/p' "$work/sftp.log"
		} | awk "$sizes"'
		/^\[[0-9]+\] [A-Z_@.]+/ { kind[$2]++; total++; if (++flight > most) most = flight; next }
		/^  \[[0-9]+\] +[A-Z]+ +[0-9]+bytes/ {
			flight--
			if ($2 == "DATA") { n = $3; sub(/bytes/, "", n); r[n - 13]++ }
		}
		$1 == "WRITTEN" { w[$2]++ }
		END {
			out = total " requests: " kind["READ"] + 0 " reads" top(r, 3) ", " kind["WRITE"] + 0 " writes" top(w, 3)
			for (t in kind) if (t != "READ" && t != "WRITE") other = other ", " kind[t] " " t
			printf "%s%s; %d in flight at most\n", out, other, most
		}'
		;;
	rclone | smbnetfs)
		# smbd's log: each read's size; its profile counters, before and
		# after the mount: every request, the writes and their bytes.
		{
			sed -n 's/^.*smbd_smb2_read: .* length=\([0-9]*\) .*$/READ \1/p' "$work/smbd.log"
			sed -n 's/^\(smb2_[a-z_]*_count\): *\([0-9]*\)$/BEFORE \1 \2/p' "$work/profile.before"
			sed -n 's/^\(smb2_[a-z_]*_count\): *\([0-9]*\)$/AFTER \1 \2/p' "$work/profile.after"
			sed -n 's/^smb2_write_inbytes: *\([0-9]*\)$/BEFORE written \1/p' "$work/profile.before"
			sed -n 's/^smb2_write_inbytes: *\([0-9]*\)$/AFTER written \1/p' "$work/profile.after"
		} | awk "$sizes"'
		$1 == "READ" { reads++; r[$2]++ }
		$1 == "BEFORE" { before[$2] = $3 }
		$1 == "AFTER" { after[$2] = $3 }
		END {
			for (k in after) {
				n = after[k] - before[k]
				if (k == "written") { written = n; continue }
				total += n
				if (n > 0 && k != "smb2_read_count" && k != "smb2_write_count") {
					t = k; sub(/^smb2_/, "", t); sub(/_count$/, "", t)
					other = other ", " n " " t
				}
			}
			writes = after["smb2_write_count"] - before["smb2_write_count"]
			printf "%d requests: %d reads%s, %d writes", total, reads, top(r, 3), writes
			if (writes) printf " (%.1f MB)", written / 1e6
			printf "%s; in flight not seen\n", other
		}'
		;;
	esac
}
# top(COUNTS, N): " (c1 of s1, c2 of s2, ...)", the N commonest sizes.
sizes='
function size(b) { b += 0; return b >= 1048576 ? b / 1048576 " MiB" : b >= 1024 ? b / 1024 " KiB" : b " B" }
function top(a, n,   k, best, s, shown, all) {
	for (k in a) all++
	for (shown = 0; shown < n && shown < all; shown++) {
		best = ""
		for (k in a) if (!(k in used) && (best == "" || a[k] > a[best])) best = k
		used[best] = 1
		s = s (s ? ", " : "") a[best] " of " size(best)
	}
	for (k in used) delete used[k]
	if (all > n) s = s ", ..."
	return s ? " (" s ")" : ""
}'
