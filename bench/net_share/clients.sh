# Sourced by bench/net_share.sh: the network file system clients, each
# mounting the share of net_share/servers.sh through the link at $mounted,
# afresh for every timed run, and how long rclone takes to write a file
# back. They log to $work/client.log, which net_share/requests.sh reads.

# mount_client CLIENT: a fresh mount of $served at $mounted, through the
# link; the client's request log starts empty.
mount_client() {
	local i
	: > "$work/sftp.log"
	: > "$work/smbd.log"
	[ -z "${smbd_port:-}" ] || smbstatus -P -s "$work/smb/smb.conf" > "$work/profile.before" 2> /dev/null
	case $1 in
	sshfs)
		ssh_client_config "$work/ssh" "$link_port" bench root
		sshfs -F "$work/ssh/config" -f -o sshfs_debug "bench:$served" "$mounted" 2> "$work/client.log" &
		client_pid=$!
		;;
	rclone)
		# A cache of its own, empty: cold.
		rm -rf "$work/rclone-cache"
		: > "$work/rclone.conf"
		: > "$work/client.log"
		RCLONE_CONFIG_NAS_TYPE=smb RCLONE_CONFIG_NAS_HOST=127.0.0.2 RCLONE_CONFIG_NAS_USER=guest \
			rclone mount nas:share "$mounted" --config "$work/rclone.conf" --vfs-cache-mode writes \
			--cache-dir "$work/rclone-cache" -v --log-file "$work/client.log" &
		client_pid=$!
		;;
	smbnetfs)
		# libsmbclient and smbnetfs read their settings in ~/.smb, which
		# must be private.
		mkdir -p "$work/smbnetfs/.smb"
		printf '[global]\nclient min protocol = SMB2\n' > "$work/smbnetfs/.smb/smb.conf"
		cat > "$work/smbnetfs/.smb/smbnetfs.conf" <<-EOF
			smb_query_browsers false
			show_hidden_hosts true
			auth "guest" ""
			host 127.0.0.2 visible=true
		EOF
		chmod 600 "$work/smbnetfs/.smb/"*
		HOME=$work/smbnetfs smbnetfs "$mounted" -f 2> "$work/client.log" &
		client_pid=$!
		;;
	esac
	for ((i = 0; i < 100; i++)); do
		if mountpoint -q "$mounted"; then return; fi
		kill -0 "$client_pid" 2> /dev/null || break
		sleep 0.1
	done
	echo "net_share: $1 did not mount: $(tail -5 "$work/client.log")" >&2
	exit 1
}

unmount_client() {
	fusermount3 -u "$mounted" 2> /dev/null || { sleep 0.5; fusermount3 -u "$mounted"; }
	wait "$client_pid" 2> /dev/null || true
	client_pid=
	[ -z "${smbd_port:-}" ] || smbstatus -P -s "$work/smb/smb.conf" > "$work/profile.after" 2> /dev/null
}

# rclone_uploaded STARTED: waits (up to 60 s) until rclone has written back
# every file it queued for upload, and at least one when $expected names
# what the share's file must become (rclone may queue a file some time
# after its close, once it has fetched the parts it had not read), and
# prints the seconds since STARTED ($EPOCHREALTIME); nothing when it
# queued none.
rclone_uploaded() {
	local i queued done least=0
	[ -z "$expected" ] || least=1
	for ((i = 0; i < 1200; i++)); do
		queued=$(grep -c 'queuing for upload' "$work/client.log" || true)
		[ "$queued" != 0 ] || [ "$least" != 0 ] || return 0
		done=$(grep -c 'upload succeeded' "$work/client.log" || true)
		if [ "$done" -ge "$queued" ] && [ "$done" -ge "$least" ]; then
			awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
			return
		fi
		sleep 0.05
	done
	echo "net_share: rclone did not write back in 60 s: $(tail -3 "$work/client.log")" >&2
	exit 1
}

# The folder of the share inside the mount.
share_root() {
	case $1 in
	sshfs) echo "$mounted" ;;
	rclone) echo "$mounted" ;;
	smbnetfs) echo "$mounted/127.0.0.2/share" ;;
	esac
}
