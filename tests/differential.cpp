// Writes the shared cases (cases.h) as folders that differential.sh runs
// through the Linux build and through levelcap.exe under Wine, comparing all
// that each run does. Each case is a folder:
//   before/   the files the run starts in
//   args      the arguments, each ended by a NUL byte
//   streams   how the standard streams are set up: usual, stdin_closed,
//             stdout_closed, stderr_closed or stdout_broken_pipe
//   title     what the case shows
// What each case should do is checked by the unit and command-line tests;
// here it is only written down.
//
// With --same it compares two folders whole instead, as the test compares
// what two runs left: it prints the first difference and fails, if any.
//
// usage: levelcap_cases FOLDER
//        levelcap_cases --same FOLDER_A FOLDER_B
#include "cases.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string root;
int written = 0;

const char *streams_name(Streams streams)
{
	switch (streams) {
	case Streams::usual:
		return "usual";
	case Streams::stdin_closed:
		return "stdin_closed";
	case Streams::stdout_closed:
		return "stdout_closed";
	case Streams::stderr_closed:
		return "stderr_closed";
	case Streams::stdout_broken_pipe:
		return "stdout_broken_pipe";
	}
	return "";
}

// Writes one case and returns its before folder, for files written there
// by other means.
std::string write_case(const std::string &title, const std::vector<std::string> &args, const Files &files,
		       Streams streams = Streams::usual)
{
	char number[16];
	snprintf(number, sizeof number, "%03d", written++);
	std::string folder = root + "/" + number;
	std::filesystem::create_directories(folder + "/before");
	for (const auto &[name, contents] : files)
		write_file(folder + "/before/" + name, contents);
	Bytes list;
	for (const std::string &arg : args)
		list += arg + '\0';
	write_file(folder + "/args", list);
	write_file(folder + "/streams", streams_name(streams));
	write_file(folder + "/title", title);
	return folder + "/before";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && std::string(argv[1]) == "--same") {
		std::string difference = folder_difference(argv[2], argv[3]);
		if (!difference.empty())
			printf("%s\n", difference.c_str());
		return difference.empty() ? 0 : 1;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: levelcap_cases FOLDER | levelcap_cases --same FOLDER_A FOLDER_B\n");
		return 2;
	}
	root = argv[1];

	// The walk's cases, run as the tool runs them on one file.
	for (const WalkCase &c : walk_cases)
		write_case(std::string("walk: ") + c.name, {"--version=" + std::to_string(c.target), "book.djvu"},
			   {{"book.djvu", c.before}});
	for (const FatalWalkCase &c : fatal_walk_cases)
		write_case(std::string("walk: ") + c.name, {"book.djvu"}, {{"book.djvu", c.before}});
	for (const CliCase &c : cli_cases)
		write_case(std::string("command line: ") + c.name, c.args, c.before);
	for (const StreamCase &c : stream_cases)
		write_case(std::string("streams: ") + c.run.name, c.run.args, c.run.before, c.streams);

	std::string large = write_case("pages beyond 2 and 4 GiB in a sparse file", {"large.djvu"}, {});
	write_far_pages(large + "/large.djvu", 25, 0);
	write_case("the largest bundle: 65,535 pages, 2.6 MB of change lines", {"bundle.djvu"},
		   {{"bundle.djvu", bundle(65535, 24, 0)}});
	return 0;
}
