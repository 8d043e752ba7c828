# The steps that the tests of the guides' recipes for whole libraries share
# (parallel_recipes.sh, parallel_ssh.sh), sourced by them in their scratch
# folder.

fail() { echo "FAIL: $*" >&2; exit 1; }

# set_up_parallel LEVELCAP: the environment the recipes run in. find, sort
# and the job log in one order whatever the machine's locale; a home of the
# test's own, where parallel keeps its state and the citation notice has
# been seen; two runs at a time on each machine, whatever its cores
# ($PARALLEL holds options that parallel takes before those of its command
# line); LEVELCAP on the PATH as levelcap, as the recipes call it.
set_up_parallel() {
	export LC_ALL=C
	export HOME=$PWD/home
	mkdir -p "$HOME/.parallel"
	touch "$HOME/.parallel/will-cite"
	export PARALLEL='-j 2'
	mkdir bin
	ln -s "$1" bin/levelcap
	export PATH=$PWD/bin:$PATH
}

# lower_seeds SEEDS: old.djvu, the bitonal seed at version 22, and in
# lowered/ each seed as the tool leaves it: every INFO chunk's data byte 4
# (its version's low byte) written as 22 (octal 26), nothing else.
lower_seeds() {
	local seed
	cp "$1/bitonal.djvu" old.djvu
	grep -obUa INFO old.djvu | while IFS=: read -r offset _; do
		printf '\026' | dd of=old.djvu bs=1 seek=$((offset + 12)) conv=notrunc status=none
	done
	mkdir lowered
	for seed in bitonal.djvu photo.djvu book.djvu; do
		cp "$1/$seed" "lowered/$seed"
		grep -obUa INFO "lowered/$seed" | while IFS=: read -r offset _; do
			printf '\026' | dd of="lowered/$seed" bs=1 seek=$((offset + 12)) conv=notrunc status=none
		done
		! cmp -s "$1/$seed" "lowered/$seed" || fail "$seed has nothing to lower"
	done
	cp old.djvu lowered/old
}

# copy_tree FOLDER SEEDS: in FOLDER, each file of the array tree, whose
# entries read "PATH|SEED|PAGES", as a copy of SEEDS/SEED, or of old.djvu
# for the seed "old".
copy_tree() {
	local entry path seed pages
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		mkdir -p "$(dirname "$1/$path")"
		if [ "$seed" = old ]; then cp old.djvu "$1/$path"; else cp "$2/$seed" "$1/$path"; fi
	done
}

# at_terminal COMMAND: runs COMMAND in a shell on a terminal of its own, as a
# user does, its standard output in out.txt and its error in err.txt. The
# progress bar asks the terminal for its width.
at_terminal() {
	local status=0
	script -qec "$1 > out.txt 2> err.txt" /dev/null > /dev/null < /dev/null || status=$?
	echo "$status"
}

# check_output STATUS EXPECTED-STATUS EXPECTED-OUT EXPECTED-ERR: the run's
# exit status (parallel's: the number of failed runs), its standard output
# sorted against the file EXPECTED-OUT, and its standard error whole against
# the file EXPECTED-ERR once the progress bar is taken out. Each update of
# the bar is "\r\r#", the running jobs, "\r", the percentage, "\r", then the
# bar itself in reverse video; a newline ends it. The warning parallel gives
# when a busy machine is slow to start its runs, two lines, is parallel's
# word on the machine, not on the recipe, and is taken out too.
check_output() {
	[ "$1" = "$2" ] || fail "exit status $1, not $2: $(cat -v out.txt err.txt)"
	sort out.txt | cmp -s - "$3" || fail "standard output: $(diff "$3" <(sort out.txt))"
	perl -0777 -pe 's/\r\r#[^\r]*\r[0-9.]+\r\e\[7m[^\e]*\e\[0m[^\e]*\e\[0m//g;
		s/^parallel: Warning: Starting \d+ processes took > [\d.]+ sec\.\n//mg;
		s/^parallel: Warning: Consider adjusting -j\. Press CTRL-C to stop\.\n//mg' err.txt > err.plain
	cmp -s err.plain "$4" || fail "standard error: $(cat -v err.plain)"
}
