// The built tool run as a user runs it: every case compares the exit status,
// the whole of standard output and standard error, and every file whole.
#include "cases.h"
#include "fixture.h"
#include "run_tool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder per case, so that after can list the folder whole.
std::string case_folder(const std::string &name)
{
	std::string folder = temp_path(name);
	std::filesystem::create_directory(folder);
	return folder;
}

Files folder_files(const std::string &folder)
{
	Files files;
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		files.emplace_back(entry.path().filename(), read_file(entry.path()));
	std::sort(files.begin(), files.end());
	return files;
}

// Runs one case in a fresh folder named folder_name and compares all it did.
void check_case(const CliCase &c, const std::string &folder_name, const RunOptions &options = RunOptions())
{
	SCOPED_TRACE(c.name);
	std::string folder = case_folder(folder_name);
	for (const auto &[name, contents] : c.before)
		write_file(folder + "/" + name, contents);
	Outcome outcome = run_tool(folder, c.args, options);
	EXPECT_EQ(outcome.status, c.status);
	EXPECT_EQ(outcome.out, c.out);
	EXPECT_EQ(outcome.err, c.err);
	Files after = c.after;
	std::sort(after.begin(), after.end());
	EXPECT_EQ(folder_files(folder), after);
}

TEST(CommandLine, RunsEachCaseWhole)
{
	int index = 0;
	for (const CliCase &c : cli_cases)
		check_case(c, "case" + std::to_string(index++));
}

} // namespace

namespace {

const std::string dev_full = "/dev/full";

TEST(CommandLine, RefusesADirectory)
{
	std::string folder = case_folder("directory");
	case_folder("directory/pages.djvu");
	Outcome outcome = run_tool(folder, {"pages.djvu"});
	EXPECT_EQ(outcome.status, 10);
	EXPECT_EQ(outcome.out, "");
	EXPECT_EQ(outcome.err, "levelcap: Cannot open djvu file.: pages.djvu: : Is a directory\n\n");
}

// Root may write anywhere, so the tool runs as the unprivileged user.
TEST(CommandLine, RefusesAFileItMayNotWrite)
{
	std::string folder = case_folder("read-only");
	write_file(folder + "/p.djvu", page(25, 0));
	ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
	ASSERT_EQ(chmod((folder + "/p.djvu").c_str(), 0444), 0);
	Outcome outcome = run_tool(folder, {"p.djvu"}, RunOptions{{}, "", true});
	EXPECT_EQ(outcome.status, 10);
	EXPECT_EQ(outcome.out, "");
	EXPECT_EQ(outcome.err, "levelcap: Cannot open djvu file.: p.djvu: : Permission denied\n\n");
	EXPECT_EQ(read_file(folder + "/p.djvu"), page(25, 0));
}

// The change line is the record of a rewrite: when it cannot be written, the
// run stops before the file is touched.
TEST(CommandLine, FailsWhenChangeLinesCannotBeWritten)
{
	std::string folder = case_folder("full-output");
	write_file(folder + "/p.djvu", page(25, 0));
	Outcome outcome = run_tool(folder, {"p.djvu"}, RunOptions{{}, dev_full, false});
	EXPECT_EQ(outcome.status, 10);
	EXPECT_EQ(outcome.err, "levelcap: Cannot write to standard output: p.djvu: : No space left on device\n\n");
	EXPECT_EQ(read_file(folder + "/p.djvu"), page(25, 0));
}

// strace makes the close of the edited file, and that alone, fail. The leak
// checker of a sanitizer build cannot run under strace, so it is turned off.
TEST(CommandLine, FailsWhenTheEditedFileCannotBeClosed)
{
	std::string folder = case_folder("failed-close");
	write_file(folder + "/p.djvu", page(25, 0));
	Outcome outcome = run_tool(folder, {"p.djvu"},
				   RunOptions{{"/usr/bin/strace", "-qq", "-o", "/dev/null", "-E",
					       "ASAN_OPTIONS=detect_leaks=0", "-P", folder + "/p.djvu", "-e",
					       "trace=close", "-e", "inject=close:error=EIO"},
					      "",
					      false});
	EXPECT_EQ(outcome.status, 10);
	EXPECT_EQ(outcome.out, "p.djvu: converting version 25 to 22\n");
	EXPECT_EQ(outcome.err, "levelcap: Cannot close djvu file.: p.djvu: : Input/output error\n\n");
}

TEST(CommandLine, LowersPagesBeyondTwoAndFourGibibytes)
{
	std::string folder = case_folder("large");
	write_far_pages(folder + "/large.djvu", 25, 0);
	write_far_pages(folder + "/expected", 22, 0);
	Outcome outcome = run_tool(folder, {"large.djvu"});
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.out, "large.djvu: converting version 25 to 22\n"
			       "large.djvu: converting version 25 to 22\n"
			       "large.djvu: converting version 25 to 22\n");
	EXPECT_EQ(outcome.err, "");
	EXPECT_TRUE(same_contents(folder + "/large.djvu", folder + "/expected"));
}

TEST(CommandLine, LowersEveryPageOfTheLargestBundle)
{
	const int pages = 65535;
	std::string folder = case_folder("bundle");
	write_file(folder + "/bundle.djvu", bundle(pages, 24, 0));
	Outcome outcome = run_tool(folder, {"bundle.djvu"});
	std::string expected_out;
	for (int i = 0; i < pages; i++)
		expected_out += "bundle.djvu: converting version 24 to 22\n";
	EXPECT_EQ(outcome.status, 0);
	// Whole comparisons that print no megabytes when they fail.
	EXPECT_TRUE(outcome.out == expected_out) << outcome.out.size() << " bytes of output";
	EXPECT_EQ(outcome.err, "");
	EXPECT_TRUE(read_file(folder + "/bundle.djvu") == bundle(pages, 22, 0));
}

bool same_time(const timespec &a, const timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file with nothing to lower is opened for writing but never written:
// its bytes, its modification time and its change time stay.
TEST(CommandLine, NeverWritesAFileWithNothingToLower)
{
	std::string folder = case_folder("untouched");
	// Versions 22, 20 and 22, the last with bytes other than the target's.
	const Bytes book = marker() + form("DJVM", {form("DJVU", {info(22, 0)}), form("DJVU", {info(20, 0xFF)}),
						    form("DJVU", {info(22, 0xFF)})});
	std::string path = folder + "/book.djvu";
	write_file(path, book);
	const timespec old_times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	Outcome outcome = run_tool(folder, {"book.djvu"});
	struct stat after;
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.out, "");
	EXPECT_EQ(outcome.err, "");
	EXPECT_TRUE(same_time(after.st_mtim, old_times[1]));
	EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
	EXPECT_EQ(folder_files(folder), (Files{{"book.djvu", book}}));
}

// The tool edits the file itself, not a copy put in its place: the inode, the
// owner, the permissions and every hard link stay, and nothing is left
// beside it.
TEST(CommandLine, LowersInPlaceKeepingInodeOwnerPermissionsAndLinks)
{
	std::string folder = case_folder("in-place");
	std::string path = folder + "/p.djvu";
	write_file(path, page(25, 0));
	ASSERT_EQ(link(path.c_str(), (folder + "/q.djvu").c_str()), 0);
	ASSERT_EQ(chmod(path.c_str(), 0640), 0);
	// Root may give the file away, as it may be asked to by a user's file.
	if (getuid() == 0) {
		ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
	}
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	Outcome outcome = run_tool(folder, {"p.djvu"});
	struct stat after;
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.out, "p.djvu: converting version 25 to 22\n");
	EXPECT_EQ(outcome.err, "");
	EXPECT_EQ(after.st_dev, before.st_dev);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_uid, before.st_uid);
	EXPECT_EQ(after.st_gid, before.st_gid);
	EXPECT_EQ(after.st_mode, before.st_mode);
	EXPECT_EQ(after.st_nlink, 2u);
	EXPECT_EQ(folder_files(folder), (Files{{"p.djvu", page(22, 0)}, {"q.djvu", page(22, 0)}}));
}

} // namespace

namespace {

TEST(CommandLine, KeepsFilesWholeWithStreamsClosedOrBroken)
{
	int index = 0;
	for (const StreamCase &c : stream_cases) {
		RunOptions options;
		options.streams = c.streams;
		check_case(c.run, "streams" + std::to_string(index++), options);
	}
}

// Whether /proc/locks shows a flock of process pid: held, or when waiting
// is set, waited for.
bool has_flock(pid_t pid, bool waiting)
{
	std::ifstream locks("/proc/locks");
	std::string line;
	const std::string kind = waiting ? "-> FLOCK" : ": FLOCK";
	const std::string owner = " " + std::to_string(pid) + " ";
	while (std::getline(locks, line))
		if (line.find(kind) != std::string::npos && line.find(owner) != std::string::npos)
			return true;
	return false;
}

// Waits, for half a minute at most, until has_flock says so.
bool wait_for_flock(pid_t pid, bool waiting)
{
	for (int i = 0; i < 3000; i++) {
		if (has_flock(pid, waiting))
			return true;
		usleep(10000);
	}
	return false;
}

std::string repeated(const std::string &line, int times)
{
	std::string text;
	for (int i = 0; i < times; i++)
		text += line;
	return text;
}

// Reads everything from fd until its writers have all closed it.
std::string read_all(int fd)
{
	std::string text;
	char buffer[4096];
	for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
		text.append(buffer, (size_t)n);
	return text;
}

// A run whose output stalls on a full pipe holds the file: a second run on
// it waits, then reads what the first one wrote, so that both records are
// true and the file ends at the second run's target.
TEST(CommandLine, RunsOnOneFileTakeTurns)
{
	const int pages = 1000;
	std::string folder = case_folder("turns");
	write_file(folder + "/book.djvu", bundle(pages, 24, 0));

	int ends[2];
	ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
	// The smallest pipe, which the first run's lines overflow.
	ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
	Running first = start_tool(folder, {"--version=23", "book.djvu"}, RunOptions(), ends[1], "first");
	close(ends[1]);
	ASSERT_TRUE(wait_for_flock(first.pid, false));

	Running second = start_tool(folder, {"book.djvu"}, RunOptions(), -1, "second");
	ASSERT_TRUE(wait_for_flock(second.pid, true));

	std::string first_out = read_all(ends[0]);
	close(ends[0]);
	Outcome first_outcome = finish_tool(first);
	Outcome second_outcome = finish_tool(second);

	EXPECT_EQ(first_outcome.status, 0);
	EXPECT_TRUE(first_out == repeated("book.djvu: converting version 24 to 23\n", pages)) << first_out.size();
	EXPECT_EQ(first_outcome.err, "");
	EXPECT_EQ(second_outcome.status, 0);
	EXPECT_TRUE(second_outcome.out == repeated("book.djvu: converting version 23 to 22\n", pages))
		<< second_outcome.out.size();
	EXPECT_EQ(second_outcome.err, "");
	EXPECT_TRUE(read_file(folder + "/book.djvu") == bundle(pages, 22, 0));
}

// A parent may hand over a pipe in non-blocking mode. A reader slower than
// the tool is still a reader: the run waits until the pipe takes more and
// ends as it would have on a blocking pipe. The pipe is read only once it is
// full, when a write would fail with EAGAIN.
TEST(CommandLine, WaitsForTheSlowReaderOfANonBlockingPipe)
{
	const int pages = 3000;
	const std::string line = "big.djvu: converting version 25 to 22\n";
	std::string folder = case_folder("non-blocking");
	write_file(folder + "/big.djvu", bundle(pages, 25, 0));

	int ends[2];
	ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
	int capacity = fcntl(ends[1], F_SETPIPE_SZ, 4096);
	ASSERT_GT(capacity, 0);
	ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
	Running run = start_tool(folder, {"big.djvu"}, RunOptions(), ends[1], "non-blocking.stderr");
	close(ends[1]);
	int queued = 0;
	for (int i = 0; i < 3000 && queued <= capacity - (int)line.size(); i++) {
		usleep(10000);
		ASSERT_EQ(ioctl(ends[0], FIONREAD, &queued), 0);
	}
	std::string out = read_all(ends[0]);
	close(ends[0]);
	Outcome outcome = finish_tool(run);

	EXPECT_EQ(outcome.status, 0);
	EXPECT_TRUE(out == repeated(line, pages)) << out.size() << " bytes of output";
	EXPECT_EQ(outcome.err, "");
	EXPECT_TRUE(read_file(folder + "/big.djvu") == bundle(pages, 22, 0));
}

} // namespace
