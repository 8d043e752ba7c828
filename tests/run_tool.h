// Runs the built tool as a user would and collects everything it does.
#ifndef RUN_TOOL_H
#define RUN_TOOL_H

#include <string>
#include <vector>

struct Outcome {
	int status; // the exit status, or 128 + the signal that ended the run
	std::string out;
	std::string err;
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
};
Outcome run_tool(const std::string &folder, const std::vector<std::string> &args,
		 const RunOptions &options = RunOptions());

#endif
