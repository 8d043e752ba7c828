# Sourced by the scripts that run an OpenSSH server of their own on this
# machine and reach it (tests/parallel_ssh.sh, tests/sshfs_lowering.sh,
# bench/net_share.sh).
#
# start_sshd_on_free_port FOLDER [LINE...]: sshd on a free port of
# 127.0.0.1, in the foreground of a background job, with FOLDER/host_key,
# FOLDER/authorized_keys and the extra configuration LINEs, logging to
# FOLDER/sshd.log; sets sshd_port and sshd_pid. It runs "${sshd_command[@]}"
# when the caller has set that, else /usr/sbin/sshd. A port another program
# takes first is tried no more. Returns 1, saying why on standard error,
# when sshd would not start.
start_sshd_on_free_port() {
	local folder=$1 attempt i
	shift
	local command=(/usr/sbin/sshd)
	[ -z "${sshd_command+set}" ] || command=("${sshd_command[@]}")
	for ((attempt = 0; attempt < 20; attempt++)); do
		sshd_port=$((20000 + RANDOM % 40000))
		{
			cat <<-EOF
				ListenAddress 127.0.0.1
				Port $sshd_port
				HostKey $folder/host_key
				AuthorizedKeysFile $folder/authorized_keys
				AuthenticationMethods publickey
				PermitRootLogin prohibit-password
				UsePAM no
				StrictModes no
				PidFile none
			EOF
			[ $# -eq 0 ] || printf '%s\n' "$@"
		} > "$folder/sshd_config"
		"${command[@]}" -D -e -f "$folder/sshd_config" 2> "$folder/sshd.log" &
		sshd_pid=$!
		for ((i = 0; i < 100; i++)); do
			! grep -q "^Server listening on 127.0.0.1 port $sshd_port\." "$folder/sshd.log" || return 0
			kill -0 "$sshd_pid" 2> /dev/null || break
			sleep 0.1
		done
		stop_sshd
		if ! grep -q 'Address already in use' "$folder/sshd.log"; then
			echo "sshd did not start: $(cat "$folder/sshd.log")" >&2
			return 1
		fi
	done
	echo "no free port for sshd in 20 tries" >&2
	return 1
}

# stop_sshd: ends the server start_sshd_on_free_port started.
stop_sshd() {
	kill "$sshd_pid" 2> /dev/null || true
	wait "$sshd_pid" 2> /dev/null || true
	sshd_pid=
}

# ssh_client_config FOLDER PORT HOSTS [USER]: writes FOLDER/config, which
# takes each of HOSTS (a space-separated list) to 127.0.0.1:PORT with the key
# FOLDER/id and nothing else of the user's (no agent, no other keys, no
# known hosts), and FOLDER/known_hosts, which trusts the server's key
# FOLDER/host_key.pub there alone.
ssh_client_config() {
	local folder=$1 port=$2 hosts=$3 user=${4:-}
	{
		echo "Host $hosts"
		echo "    HostName 127.0.0.1"
		echo "    Port $port"
		[ -z "$user" ] || echo "    User $user"
		echo "    IdentityFile $folder/id"
		echo "    IdentitiesOnly yes"
		echo "    IdentityAgent none"
		echo "    UserKnownHostsFile $folder/known_hosts"
		echo "    GlobalKnownHostsFile /dev/null"
		echo "    StrictHostKeyChecking yes"
		echo "    BatchMode yes"
	} > "$folder/config"
	echo "[127.0.0.1]:$port $(cut -d ' ' -f 1-2 "$folder/host_key.pub")" > "$folder/known_hosts"
}
