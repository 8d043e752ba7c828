/*
 * Runs the built tool in a forked child with its standard streams sent to temporary files or a
 * given descriptor, optionally as the unprivileged user, and gathers its exit status and output.
 * start_tool forks and returns the child's pid and file paths without waiting. finish_tool must
 * then get that Running to reap the child and read the files back. run_tool chains the two.
 */
#include "run_tool.h"

#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child: sets up the standard streams as asked. Returns false when
// it cannot.
bool set_up_streams(Streams streams, int out, int err)
{
	// Standard input goes on /dev/null first so each variant starts from the usual setup; the
	// switch only closes or replaces a stream afterwards.
	int in = open("/dev/null", O_RDONLY);
	if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0)
		return false;
	switch (streams) {
	case Streams::usual:
		return true;
	case Streams::stdin_closed:
		return close(0) == 0;
	case Streams::stdout_closed:
		return close(1) == 0;
	case Streams::stderr_closed:
		return close(2) == 0;
	case Streams::stdout_broken_pipe: {
		int ends[2];
		// Closing both pipe ends leaves fd 1 as a write end with no reader, so the tool's writes
		// meet a broken pipe.
		return pipe(ends) == 0 && dup2(ends[1], 1) == 1 && close(ends[0]) == 0 && close(ends[1]) == 0;
	}
	}
	return false;
}

} // namespace

Running start_tool(const std::string &folder, const std::vector<std::string> &args,
		   const RunOptions &options, int stdout_fd, const std::string &err_name)
{
	Running running;
	running.out_path = temp_path(err_name + ".stdout");
	running.err_path = temp_path(err_name);
	// Output is read back only when it went to out_path; a caller's file, descriptor or a closed
	// or broken stream leaves out empty.
	running.captured_out = options.stdout_path.empty() && stdout_fd < 0 &&
			       options.streams != Streams::stdout_closed &&
			       options.streams != Streams::stdout_broken_pipe;

	// The build may lie in a folder that only its owner may enter, such as
	// a clone in root's home, so the unprivileged user runs a copy of the
	// tool from the tests' temporary folder, which is opened up for it.
	std::string tool = LEVELCAP_BINARY;
	if (options.as_nobody && getuid() == 0) {
		tool = temp_path("levelcap-as-nobody");
		std::filesystem::copy_file(LEVELCAP_BINARY, tool, std::filesystem::copy_options::overwrite_existing);
		if (chmod(tool.c_str(), 0755) != 0 || chmod(temp_path("").c_str(), 0755) != 0)
			throw std::runtime_error("cannot open up " + tool);
	}

	std::vector<std::string> words = options.prefix;
	words.push_back(tool);
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);

	// Flushing first keeps stdio buffers from being written twice, once by each process.
	fflush(nullptr);
	running.pid = fork();
	if (running.pid < 0)
		throw std::runtime_error("fork failed");
	if (running.pid == 0) {
		const std::string &stdout_path = options.stdout_path.empty() ? running.out_path : options.stdout_path;
		int out = stdout_fd >= 0 ? stdout_fd : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		int err = open(running.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (!set_up_streams(options.streams, out, err) || chdir(folder.c_str()) != 0)
			_exit(127);
		// The group is dropped before the user, since a process that is no longer root cannot
		// change its group.
		if (options.as_nobody && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(127);
		execv(argv[0], argv.data());
		// Status 127 marks a failure in the child before the tool ran, here a failed execv.
		_exit(127);
	}
	return running;
}

Outcome finish_tool(const Running &running)
{
	int wstatus;
	if (waitpid(running.pid, &wstatus, 0) != running.pid)
		throw std::runtime_error("waitpid failed");
	Outcome outcome;
	// A run ended by signal 13 reports 141.
	outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
	outcome.out = running.captured_out ? read_file(running.out_path) : "";
	outcome.err = read_file(running.err_path);
	return outcome;
}

Outcome run_tool(const std::string &folder, const std::vector<std::string> &args,
		 const RunOptions &options)
{
	return finish_tool(start_tool(folder, args, options));
}
