// The built tool run as a user runs it: every case compares the exit status,
// the whole of standard output and standard error, and every file whole.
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

const char usage[] = "Usage: levelcap [--version=<n>] ...djvufiles...\n"
		     "Reduce the version of djvufiles to <n> at most.\n"
		     "The default version is 22\n";
const char refused[] = "levelcap: Version argument should be greater than 18.\n";

struct CliCase {
	const char *name;
	std::vector<std::string> args;
	Files before;
	int status;
	const char *out;
	const char *err;
	Files after;
};

// Each case runs in a folder of its own holding the files before; after
// lists every file the folder holds once the run is over.
const CliCase cli_cases[] = {
	{"no arguments: the usage text", {}, {}, 10, "", usage, {}},
	{"an option alone", {"--version=20"}, {}, 0, "", "", {}},
	{"an option applies to the files after it",
	 {"a.djvu", "--version=20", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0)}},
	 0,
	 "a.djvu: converting version 25 to 22\nb.djvu: converting version 25 to 20\n",
	 "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}},
	{"the lowest accepted target", {"--version=19", "p.djvu"}, {{"p.djvu", page(25, 0)}}, 0,
	 "p.djvu: converting version 25 to 19\n", "", {{"p.djvu", page(19, 0)}}},
	{"white space, a plus sign and trailing characters around the number",
	 {"--version= 30", "a.djvu", "--version=+31", "b.djvu", "--version=32x", "c.djvu",
	  "--version=\t\n33", "d.djvu"},
	 {{"a.djvu", page(40, 0)}, {"b.djvu", page(40, 0)}, {"c.djvu", page(40, 0)},
	  {"d.djvu", page(40, 0)}},
	 0,
	 "a.djvu: converting version 40 to 30\nb.djvu: converting version 40 to 31\n"
	 "c.djvu: converting version 40 to 32\nd.djvu: converting version 40 to 33\n",
	 "",
	 {{"a.djvu", page(30, 0)}, {"b.djvu", page(31, 0)}, {"c.djvu", page(32, 0)},
	  {"d.djvu", page(33, 0)}}},
	{"a target past 32 bits saturates instead of wrapping to 22",
	 {"--version=4294967318", "p.djvu", "--version=99999999999999999999", "p.djvu"},
	 {{"p.djvu", page(25, 0)}}, 0, "", "", {{"p.djvu", page(25, 0)}}},
	{"an empty number is refused", {"--version="}, {}, 10, "", refused, {}},
	{"a number without digits is refused", {"--version=abc"}, {}, 10, "", refused, {}},
	{"a negative target is refused", {"--version=-20"}, {}, 10, "", refused, {}},
	{"a huge negative target is refused", {"--version=-4294967318"}, {}, 10, "", refused, {}},
	{"18 is refused", {"--version=18"}, {}, 10, "", refused, {}},
	{"a refused target stops the run and names no file",
	 {"a.djvu", "--version=17", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0)}},
	 10,
	 "a.djvu: converting version 25 to 22\n",
	 refused,
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}},
	{"the option without = is a file name", {"--version"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: --version: : No such file or directory\n\n", {}},
	{"the option is compared case-sensitively", {"--VERSION=30"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: --VERSION=30: : No such file or directory\n\n", {}},
	{"a missing file", {"missing.djvu"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: missing.djvu: : No such file or directory\n\n", {}},
	{"a file name beginning with a dash", {"-p.djvu"}, {{"-p.djvu", page(25, 0)}}, 0,
	 "-p.djvu: converting version 25 to 22\n", "", {{"-p.djvu", page(22, 0)}}},
	{"an empty file is passed over", {"empty.djvu", "p.djvu"},
	 {{"empty.djvu", ""}, {"p.djvu", page(25, 0)}}, 0, "p.djvu: converting version 25 to 22\n", "",
	 {{"empty.djvu", ""}, {"p.djvu", page(22, 0)}}},
	{"a second pass over the same file changes nothing", {"p.djvu", "p.djvu"},
	 {{"p.djvu", page(25, 0)}}, 0, "p.djvu: converting version 25 to 22\n", "",
	 {{"p.djvu", page(22, 0)}}},
	{"a failure stops the run before the next file", {"bad.djvu", "p.djvu"},
	 {{"bad.djvu", "A"}, {"p.djvu", page(25, 0)}}, 10, "",
	 "levelcap: Premature end of file: bad.djvu\n", {{"bad.djvu", "A"}, {"p.djvu", page(25, 0)}}},
	{"rewrites before a failure stay, and the report names the file", {"p.djvu"},
	 {{"p.djvu", page(25, 0) + "AT"}}, 10, "p.djvu: converting version 25 to 22\n",
	 "levelcap: Premature end of file: p.djvu\n", {{"p.djvu", page(22, 0) + "AT"}}},
	{"a file that is not DjVu at all", {"notes.txt"},
	 {{"notes.txt", "Plain text, not a DjVu file.\n"}}, 0, "", "",
	 {{"notes.txt", "Plain text, not a DjVu file.\n"}}},
};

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

TEST(CommandLine, RunsEachCaseWhole)
{
	int index = 0;
	for (const CliCase &c : cli_cases) {
		SCOPED_TRACE(c.name);
		std::string folder = case_folder("case" + std::to_string(index++));
		for (const auto &[name, contents] : c.before)
			write_file(folder + "/" + name, contents);
		Outcome outcome = run_tool(folder, c.args);
		EXPECT_EQ(outcome.status, c.status);
		EXPECT_EQ(outcome.out, c.out);
		EXPECT_EQ(outcome.err, c.err);
		Files after = c.after;
		std::sort(after.begin(), after.end());
		EXPECT_EQ(folder_files(folder), after);
	}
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
	chmod(folder.c_str(), 0755);
	chmod(temp_path("").c_str(), 0755);
	chmod((folder + "/p.djvu").c_str(), 0444);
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

// Whether the bytes of file a at its data regions equal those of b; holes
// read as zeros in both, so they need no reading.
bool data_regions_match(int a, int b)
{
	off_t end = lseek(a, 0, SEEK_END);
	std::vector<char> ba(1 << 16), bb(1 << 16);
	for (off_t pos = lseek(a, 0, SEEK_DATA); pos >= 0 && pos < end; pos = lseek(a, pos, SEEK_DATA)) {
		off_t hole = lseek(a, pos, SEEK_HOLE);
		for (; pos < hole; pos += (off_t)ba.size()) {
			size_t n = (size_t)std::min<off_t>((off_t)ba.size(), hole - pos);
			if (pread(a, ba.data(), n, pos) != (ssize_t)n || pread(b, bb.data(), n, pos) != (ssize_t)n ||
			    !std::equal(ba.begin(), ba.begin() + (long)n, bb.begin()))
				return false;
		}
		pos = hole;
	}
	return true;
}

// Compares two sparse files whole, every byte and the length.
bool same_contents(const std::string &a, const std::string &b)
{
	int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
	bool same = fa >= 0 && fb >= 0 && lseek(fa, 0, SEEK_END) == lseek(fb, 0, SEEK_END) &&
		    data_regions_match(fa, fb) && data_regions_match(fb, fa);
	close(fa);
	close(fb);
	return same;
}

// A file with a page past 2 GiB: a skipped chunk's data is a hole in a
// sparse file, so the test costs no disk.
void write_far_page(const std::string &path, int low, int high)
{
	const uint32_t skipped = 0x80000000;
	write_file(path, marker() + chunk_sized("BG44", skipped, ""));
	std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
	out.seekp(12 + (std::streamoff)skipped);
	Bytes far_page = form("DJVU", {info(low, high)});
	out.write(far_page.data(), (std::streamsize)far_page.size());
}

TEST(CommandLine, LowersAPageBeyondTwoGibibytes)
{
	std::string folder = case_folder("large");
	write_far_page(folder + "/large.djvu", 25, 0);
	write_far_page(folder + "/expected", 22, 0);
	Outcome outcome = run_tool(folder, {"large.djvu"});
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.out, "large.djvu: converting version 25 to 22\n");
	EXPECT_EQ(outcome.err, "");
	EXPECT_TRUE(same_contents(folder + "/large.djvu", folder + "/expected"));
}

} // namespace
