#include "run_tool.h"

#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

Outcome run_tool(const std::string &folder, const std::vector<std::string> &args,
		 const RunOptions &options)
{
	std::string out_path = temp_path(".stdout");
	std::string err_path = temp_path(".stderr");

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

	fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork failed");
	if (pid == 0) {
		const std::string &stdout_path = options.stdout_path.empty() ? out_path : options.stdout_path;
		int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		int in = open("/dev/null", O_RDONLY);
		if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
		    chdir(folder.c_str()) != 0)
			_exit(127);
		if (options.as_nobody && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(127);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int wstatus;
	if (waitpid(pid, &wstatus, 0) != pid)
		throw std::runtime_error("waitpid failed");
	Outcome outcome;
	outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
	outcome.out = options.stdout_path.empty() ? read_file(out_path) : "";
	outcome.err = read_file(err_path);
	return outcome;
}
