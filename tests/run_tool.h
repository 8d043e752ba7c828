// Runs the built tool as a user would and collects everything it does.
#ifndef RUN_TOOL_H
#define RUN_TOOL_H

#include <string>
#include <vector>

#include <sys/types.h>

struct Outcome {
	int status; // the exit status, or 128 + the signal that ended the run
	std::string out;
	std::string err;
};

// How the run's standard streams are set up besides the usual: standard
// input on /dev/null, output and error captured in files.
enum class Streams {
	usual,
	stdin_closed,
	stdout_closed,
	stderr_closed,
	stdout_broken_pipe, // a pipe whose reader has gone
};

// Runs the tool with args in folder. prefix, when given, comes before the
// tool on the command line (a wrapper such as strace). stdout_path, when
// given, replaces the captured standard output. as_nobody drops to the
// unprivileged user before the tool starts; that user runs a copy of the
// tool kept in the tests' temporary folder.
struct RunOptions {
	std::vector<std::string> prefix;
	std::string stdout_path;
	bool as_nobody = false;
	Streams streams = Streams::usual;
};
Outcome run_tool(const std::string &folder, const std::vector<std::string> &args,
		 const RunOptions &options = RunOptions());

// The same in two steps, for runs that go on beside the test: start_tool
// starts the run, its standard output on stdout_fd when that is not -1, and
// finish_tool waits for it. Runs started together need their own err_name.
struct Running {
	pid_t pid;
	bool captured_out;
	std::string out_path, err_path;
};
Running start_tool(const std::string &folder, const std::vector<std::string> &args,
		   const RunOptions &options = RunOptions(), int stdout_fd = -1,
		   const std::string &err_name = ".stderr");
Outcome finish_tool(const Running &running);

#endif
