#!/bin/bash
# Runs the GNU parallel recipes for other machines over real ssh, those of
# doc/libraries.md (several machines) and doc/nas.md (a NAS from a PC):
# an OpenSSH server of the test's own, started here on a free port of
# 127.0.0.1 with a host key and an authorized key made in the test's folder,
# and reached through an ssh config file as the machines alpha, beta and
# nas. No system service is used, and nothing in the user's ~/.ssh or
# ~/.parallel is read or written.
#
# 1. The recipe for several machines (alpha, beta and this one), with this
#    build on every side and GNU parallel on the remote side; then the same
#    with the static build on the remote side's PATH.
# 2. The recipe that drives runs on a NAS from a PC, with the static build
#    on the remote side's PATH as a NAS has it: beside it only what a NAS
#    has (find, rm and perl), no GNU parallel.
#
# Each runs on a tree whose names hold spaces, quotes, shell characters and
# letters beyond ASCII, with a damaged file; then the file is repaired and
# the recipe run again with --resume-failed. Every file, the tool's lines
# and the job log (hosts, statuses, commands) are compared whole.
#
# usage: parallel_ssh.sh LEVELCAP SEEDS [STATIC_LEVELCAP]
#        parallel_ssh.sh --as-nobody LEVELCAP SEEDS [STATIC_LEVELCAP]
#   --as-nobody: run by root, runs the test as the user nobody; 77 (skipped)
#   for anyone else.
set -eu

if [ "${1:-}" = --as-nobody ]; then
	shift
	if [ "$(id -u)" != 0 ]; then
		echo "skipped: only root can run the test as nobody"
		exit 77
	fi
	# The clone may lie in a folder only root may enter: nobody gets copies
	# of this script, the tools and the seeds in a folder all may read.
	shared=$(mktemp -d)
	trap 'rm -rf "$shared"' EXIT
	cp "$0" "$shared/parallel_ssh.sh"
	cp "$(dirname "$0")/recipe_steps.sh" "$(dirname "$0")/own_sshd.sh" "$shared/"
	cp "$1" "$shared/levelcap"
	cp -r "$2" "$shared/seeds"
	[ $# -lt 3 ] || cp "$3" "$shared/levelcap-static"
	chmod -R a+rX "$shared"
	cd "$shared"
	status=0
	setpriv --reuid=65534 --regid=65534 --clear-groups bash "$shared/parallel_ssh.sh" "$shared/levelcap" \
		"$shared/seeds" ${3:+"$shared/levelcap-static"} || status=$?
	exit "$status"
fi

levelcap=$(realpath "$1")
seeds=$(realpath "$2")
static=${3:+$(realpath "$3")}
steps=$(realpath "$(dirname "$0")/recipe_steps.sh")
work=$(mktemp -d)
sshd_pid=
trap 'if [ -n "$sshd_pid" ]; then kill "$sshd_pid"; fi; rm -rf "$work"' EXIT
cd "$work"

source "$steps"
source "$(dirname "$steps")/own_sshd.sh"

echo "running as $(id -un)"
# Two runs at a time on each machine, so that every machine gets runs of the
# tree's eight files. The remote side gets the same home.
set_up_parallel "$levelcap"

# The keys: the server's, which the client knows beforehand, and the
# client's, which the server lets in.
mkdir ssh
ssh-keygen -q -t ed25519 -N '' -C 'levelcap test server' -f ssh/host_key
ssh-keygen -q -t ed25519 -N '' -C 'levelcap test client' -f ssh/id
cp ssh/id.pub ssh/authorized_keys

# sshd lets in only an account it takes for open, and runs a login's
# commands through the shell the account names, in its home folder. An
# ordinary account may fail all three: sshd run by nobody finds nobody's
# account locked, its shell is nologin and its home /nonexistent. So for
# anyone but root sshd sees the account through nss_wrapper (Debian's
# libnss-wrapper): the same name and numbers, open, with /bin/sh and the
# test's home.
sshd_command=(/usr/sbin/sshd)
if [ "$(id -u)" = 0 ]; then
	# Run by root, sshd confines the part of itself that meets the network
	# to this empty folder and stops without it. The system's ssh service
	# makes it at boot; where that service has never run, it is made here.
	if [ ! -d /run/sshd ]; then
		mkdir -m 755 /run/sshd
		echo "made /run/sshd, which sshd run by root needs"
	fi
else
	wrapper=$(dpkg -L libnss-wrapper | grep '/libnss_wrapper\.so$') || fail "no nss_wrapper: install libnss-wrapper"
	printf '%s:x:%d:%d:levelcap test:%s:/bin/sh\n' "$(id -un)" "$(id -u)" "$(id -g)" "$HOME" > ssh/passwd
	printf '%s:x:%d:\n' "$(id -gn)" "$(id -g)" > ssh/group
	sshd_command=(env "LD_PRELOAD=$wrapper" "NSS_WRAPPER_PASSWD=$work/ssh/passwd" "NSS_WRAPPER_GROUP=$work/ssh/group"
		"${sshd_command[@]}")
fi

# start_sshd REMOTE_PATH: the server on a free port, with REMOTE_PATH as the
# PATH of the commands it runs, and the client's config and known hosts for
# that port.
start_sshd() {
	start_sshd_on_free_port "$work/ssh" "SetEnv \"HOME=$HOME\" \"PATH=$1\"" 2> ssh/start.err ||
		fail "$(cat ssh/start.err)"
	ssh_client_config "$work/ssh" "$sshd_port" "alpha beta nas"
	ssh alpha true < /dev/null 2> ssh/login.err || fail "ssh alpha true: $(cat ssh/login.err ssh/sshd.log)"
	[ ! -s ssh/login.err ] || fail "ssh alpha true says: $(cat ssh/login.err)"
}

# parallel reaches the machines with ssh and this config, and so does ssh
# typed in a recipe, as a user's ~/.ssh/config would have it: the recipes'
# command lines stay as the guides have them.
real_ssh=$(command -v ssh)
export PARALLEL_SSH="$real_ssh -F $work/ssh/config"
printf '#!/bin/sh\nexec %q -F %q "$@"\n' "$real_ssh" "$work/ssh/config" > bin/ssh
chmod +x bin/ssh

# The tree: each file's path, the seed it is a copy of, and its pages at
# version 24. The first is damaged: cut short after its first page, which
# the tool lowers before it stops with status 10.
damaged='Книги/Война и мир.djvu'
tree=(
	"$damaged|book.djvu|2"
	"Книги/it's a \"book\".djvu|bitonal.djvu|1"
	"書籍/写真 一.djvu|photo.djvu|1"
	"naïve ü/bitonal.djvu|bitonal.djvu|1"
	"naïve ü/\$HOME and \`date\` & (1).djvu|photo.djvu|1"
	"scans/old.djvu|old|0"
	"scans/book.djvu|book.djvu|2"
	"scans/photo.djvu|photo.djvu|1"
)
# The file at version 22, and each seed lowered.
lower_seeds "$seeds"
head -c 600 "$seeds/book.djvu" > damaged.djvu
head -c 600 lowered/book.djvu > lowered/damaged

# make_tree FOLDER: the tree as it is before a run, the damaged file among
# it.
make_tree() {
	copy_tree "$1" "$seeds"
	cp damaged.djvu "$1/$damaged"
}

# check_tree FOLDER [REPAIRED]: every file lowered, compared whole, the
# damaged one as far as the tool got unless REPAIRED, and nothing else in
# the folder.
check_tree() {
	local entry path seed pages
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		[ "$path" != "$damaged" ] || [ $# -gt 1 ] || seed=damaged
		cmp -s "$1/$path" "lowered/$seed" || fail "$1/$path is not lowered as it should be"
	done
	[ "$(find "$1" -type f | wc -l)" = ${#tree[@]} ] || fail "$1 holds other files: $(find "$1" -type f)"
}

# lines FOLDER [PATH]: the tool's lines for the whole tree, or for the one
# file at PATH, sorted; the damaged file gives one.
lines() {
	local entry path seed pages i
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		[ $# -lt 2 ] || [ "$path" = "$2" ] || continue
		[ $# -gt 1 ] || [ "$path" != "$damaged" ] || pages=1
		for ((i = 0; i < pages; i++)); do echo "$1/$path: converting version 24 to 22"; done
	done | sort
}

# joblog LOG: the job log's header, then for each run in order its number,
# its exit status, its signal and its command's words, one a line, as the
# shell reads them back (parallel quotes the names).
joblog() {
	local -a words
	head -n 1 "$1"
	tail -n +2 "$1" | sort -s -n -k 1,1 | while IFS=$'\t' read -r seq _ _ _ _ _ status signal command; do
		eval "words=($command)"
		printf '%s\t%s\t%s\t%s\n' "$seq" "$status" "$signal" "${words[*]}"
	done
}
header=$'Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand'

# expected_runs FOLDER: the runs of the first run over the tree, numbered in
# the order that sort -z gives the paths, the damaged file's with status 10.
expected_runs() {
	local entry path seed pages
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		printf '%s\0' "$path"
	done | sort -z | while IFS= read -r -d '' path; do
		if [ "$path" = "$damaged" ]; then echo "10	0	levelcap $1/$path"; else echo "0	0	levelcap $1/$path"; fi
	done | nl -w 1
}

# check_hosts LOG HOST...: every run of the job log on one of the HOSTs, and
# every HOST with a run.
check_hosts() {
	local log=$1
	shift
	tail -n +2 "$log" | cut -f 2 | sort -u > hosts.txt
	printf '%s\n' "$@" | sort | cmp -s - hosts.txt || fail "the runs' hosts: $(tr '\n' ' ' < hosts.txt), not $*"
}

# recipe NAME FOLDER HOSTS COMMAND: the guide's COMMAND over a fresh tree in
# FOLDER, then again with --resume-failed once the damaged file is
# repaired; the runs on every host in HOSTS, a space-separated list.
recipe() {
	local name=$1 folder=$2 hosts=$3 command=$4 status
	rm -rf "$folder" lower.log
	make_tree "$folder"
	status=$(at_terminal "$command")
	lines "$folder" > lines.expected
	printf 'levelcap: Premature end of file: %s\n\n' "$folder/$damaged" > err.expected
	check_output "$status" 1 lines.expected err.expected
	check_tree "$folder"
	expected_runs "$folder" > runs.body
	{ echo "$header"; cat runs.body; } > runs.expected
	joblog lower.log > runs.txt
	cmp -s runs.txt runs.expected || fail "$name, job log: $(diff runs.expected runs.txt)"
	# shellcheck disable=SC2086 # the hosts are words
	check_hosts lower.log $hosts
	echo "ok: $name: the damaged file's run ended with 10, the others lowered, on $(tr '\n' ' ' < hosts.txt)"

	cp "$seeds/book.djvu" "$folder/$damaged"
	status=$(at_terminal "${command/--joblog lower.log/--joblog lower.log --resume-failed}")
	lines "$folder" "$damaged" > lines.expected
	printf '\n' > err.expected
	check_output "$status" 0 lines.expected err.expected
	check_tree "$folder" repaired
	local book
	book=$(grep -P '\t10\t0\t' runs.body | cut -f 1)
	{
		echo "$header"
		{ cat runs.body; printf '%d\t0\t0\tlevelcap %s\n' "$book" "$folder/$damaged"; } | sort -s -n -k 1,1
	} > runs.expected
	joblog lower.log > runs.txt
	cmp -s runs.txt runs.expected || fail "$name, resume, job log: $(diff runs.expected runs.txt)"
	echo "ok: $name: --resume-failed ran the repaired file alone"
}

# 1. Several machines, this one among them, with the library at the same
# path on each: the remote side finds this build and GNU parallel on its
# PATH.
mkdir remote-bin
ln -s "$levelcap" remote-bin/levelcap
start_sshd "$work/remote-bin:/usr/bin:/bin"
several="find '$work/library' -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 --sshlogin alpha,beta,: --bar --joblog lower.log levelcap"
recipe "several machines" "$work/library" "alpha beta :" "$several"
if [ -z "$static" ]; then
	echo "skipped: the recipes with the static build, as none was given"
	exit
fi
# The same with the static build on the remote side's PATH.
rm remote-bin/levelcap
cp "$static" remote-bin/levelcap
[ "$(ssh alpha 'command -v levelcap')" = "$work/remote-bin/levelcap" ] ||
	fail "alpha finds levelcap at $(ssh alpha 'command -v levelcap')"
recipe "several machines, the static build on the remote side" "$work/library" "alpha beta :" "$several"
stop_sshd

# 2. A NAS driven from a PC: the files listed there, every run there, with
# the static build on its PATH and no GNU parallel. The NAS's two cores are
# named in the login, which parallel would otherwise ask its own copy there.
mkdir nas-bin
cp "$static" nas-bin/levelcap
for program in find rm perl; do ln -s "$(command -v "$program")" nas-bin/; done
start_sshd "$work/nas-bin"
[ "$(ssh nas 'command -v levelcap')" = "$work/nas-bin/levelcap" ] ||
	fail "the NAS finds levelcap at $(ssh nas 'command -v levelcap')"
! ssh nas 'command -v parallel' > /dev/null || fail "the NAS has GNU parallel"
unset PARALLEL
recipe "a NAS driven from a PC" "$work/library" nas \
	"ssh nas \"find '$work/library' -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0\" | sort -z | parallel -0 --sshlogin 2/nas --bar --joblog lower.log levelcap"
stop_sshd
