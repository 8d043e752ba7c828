# Sourced by bench/net_share.sh: the servers it starts on this machine and
# the link that delays what passes between them and their clients. They
# write in its scratch folder $work, serve $served, and are stopped by its
# cleanup, which kills every pid in $server_pids and $link_pid.

# sshd on a free port: the port in $sshd_port.
start_sshd() {
	local ssh=$work/ssh
	mkdir -p "$ssh"
	[ -d /run/sshd ] || mkdir -m 755 /run/sshd
	[ -e "$ssh/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$ssh/host_key"
	[ -e "$ssh/id" ] || ssh-keygen -q -t ed25519 -N '' -f "$ssh/id"
	cp "$ssh/id.pub" "$ssh/authorized_keys"
	# sftp-server's log at DEBUG has a line for every request it answers:
	# the reads' and writes' offsets and sizes.
	start_sshd_on_free_port "$ssh" "Subsystem sftp /usr/lib/openssh/sftp-server -e -l DEBUG 2>> $work/sftp.log" ||
		exit 1
	server_pids+=("$sshd_pid")
}

# smbd on a free port, one share of $served for guests: the port in
# $smbd_port. Its log (level 3) names every read and write it serves.
start_smbd() {
	local smb=$work/smb attempt i
	mkdir -p "$smb"/{lock,state,cache,private,pid,ncalrpc}
	for ((attempt = 0; attempt < 20; attempt++)); do
		smbd_port=$((20000 + RANDOM % 40000))
		cat > "$smb/smb.conf" <<-EOF
			[global]
			smb ports = $smbd_port
			interfaces = 127.0.0.1
			bind interfaces only = yes
			lock directory = $smb/lock
			state directory = $smb/state
			cache directory = $smb/cache
			private dir = $smb/private
			pid directory = $smb/pid
			ncalrpc dir = $smb/ncalrpc
			log file = $work/smbd.log
			max log size = 0
			log level = 0 smb2:3
			smbd profiling level = count
			map to guest = Bad User
			server role = standalone server
			disable spoolss = yes
			load printers = no
			[share]
			path = $served
			read only = no
			guest ok = yes
			force user = root
		EOF
		# In a process group of its own: at its end smbd signals its whole
		# group, which must not hold this script.
		smbd -F -s "$smb/smb.conf" > "$smb/smbd.out" 2>&1 &
		server_pids+=($!)
		for ((i = 0; i < 50; i++)); do
			if ss -ltn "sport = :$smbd_port" | grep -q LISTEN; then return; fi
			kill -0 "${server_pids[-1]}" 2> /dev/null || break
			sleep 0.1
		done
		kill "${server_pids[-1]}" 2> /dev/null || true
		unset 'server_pids[-1]'
	done
	echo "net_share: smbd did not start: $(tail -5 "$smb/smbd.out" "$work/smbd.log")" >&2
	exit 1
}

# start_link RTT TARGET_PORT [LINK_OPTION...]: the delaying link, its port
# in $link_port.
start_link() {
	[ -z "$link_pid" ] || { kill "$link_pid"; wait "$link_pid" 2> /dev/null || true; }
	local delay rtt=$1 target=$2
	shift 2
	delay=$(awk -v r="$rtt" 'BEGIN { print r / 2 }')
	coproc LINK { exec "$build/delay_link" "$@" "$delay" "$target"; }
	link_pid=$LINK_PID
	read -r link_port <&"${LINK[0]}"
}

# start_server CLIENT: the server CLIENT talks to, started once (sshd for
# sshfs, smbd for rclone and smbnetfs): its port in $server_port, and in
# $link_options what the link in front of it needs.
start_server() {
	case $1 in
	sshfs) [ -n "${sshd_port:-}" ] || start_sshd; server_port=$sshd_port ;;
	rclone | smbnetfs) [ -n "${smbd_port:-}" ] || start_smbd; server_port=$smbd_port ;;
	esac
	# SMB clients know the port 445: the link listens there, on an address
	# of its own.
	link_options=()
	[ "$1" = sshfs ] || link_options=(-a 127.0.0.2 -p 445)
}
