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

// Common files that are not DjVu, each small but whole. The walk reads their
// first bytes as a chunk header; the notes in the table say where that leads.
const Bytes png = hex("89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55"
		      "0000000a4944415478da6368000000820081da45083b0000000049454e44ae426082");
const Bytes pdf = "%PDF-1.4\n"
		  "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
		  "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
		  "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>\nendobj\n"
		  "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
		  "0000000115 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n184\n%%EOF\n";
const Bytes zip = hex("504b0304140000000000000021507a7a6fed03000000030000000600000068692e74787468690a"
		      "504b01021403140000000000000021507a7a6fed0300000003000000060000000000000000000000"
		      "a4010000000068692e747874504b0506000000000100010034000000270000000000");
const Bytes empty_zip = hex("504b0506000000000000000000000000000000000000");
const Bytes jpeg = hex("ffd8ffe000104a46494600010100000100010000ffdb0043000101010101010101010101010101"
		       "0101010101010101010101010101010101010101010101010101010101010101010101010101"
		       "01010101010101010101ffc0000b080001000101011100ffc4001400010000000000000000000000"
		       "0000000000ffc40014100100000000000000000000000000000000ffda0008010100003f0000ffd9");
const Bytes aiff = hex("464f524d0000003241494646434f4d4d000000120001000000040008400cfa0000000000000053"
		       "534e440000000c0000000000000000002000e0");
const Bytes wave = hex("524946462800000057415645666d74201000000001000100401f0000401f0000010008006461"
		       "74610400000080a08060");
const Bytes deep = nested_pages(100000, 25, 0);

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
	{"a PNG image: \\x89PNG with a size of 218,765,834 runs past its end", {"image.png"},
	 {{"image.png", png}}, 0, "", "", {{"image.png", png}}},
	{"a PDF document: %PDF with the size \"-1.4\" runs past its end", {"document.pdf"},
	 {{"document.pdf", pdf}}, 0, "", "", {{"document.pdf", pdf}}},
	{"a ZIP archive: PK\\3\\4 with the size 0x14000000 runs past its end", {"archive.zip"},
	 {{"archive.zip", zip}}, 0, "", "", {{"archive.zip", zip}}},
	{"an empty ZIP archive: PK\\5\\6 and a chunk of zeros are empty, the header at 16 is cut short",
	 {"empty.zip"}, {{"empty.zip", empty_zip}}, 10, "", "levelcap: Premature end of file: empty.zip\n",
	 {{"empty.zip", empty_zip}}},
	{"a JPEG image: a size of 1,067,590 runs past its end", {"photo.jpg"}, {{"photo.jpg", jpeg}}, 0,
	 "", "", {{"photo.jpg", jpeg}}},
	{"an AIFF sound: a FORM of another type is stepped over whole", {"sound.aiff"},
	 {{"sound.aiff", aiff}}, 0, "", "", {{"sound.aiff", aiff}}},
	{"a RIFF WAVE sound: its little-endian size read big-endian runs past its end", {"sound.wav"},
	 {{"sound.wav", wave}}, 0, "", "", {{"sound.wav", wave}}},
	{"100,000 nested forms end the run before any rewrite", {"deep.djvu"}, {{"deep.djvu", deep}}, 10,
	 "", "levelcap: Forms nested too deeply: deep.djvu\n", {{"deep.djvu", deep}}},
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

// Pages at 4, at 2 GiB + 42 and at 4 GiB + 80, each behind a chunk of
// 2 GiB: a skipped chunk's data is a hole in a sparse file, so the test costs
// no disk.
void write_far_pages(const std::string &path, int low, int high)
{
	const uint32_t skipped = 0x80000000;
	const Bytes far_page = form("DJVU", {info(low, high)}) + chunk_sized("BG44", skipped, "");
	const std::streamoff second = 4 + 38 + (std::streamoff)skipped;
	const std::streamoff third = second + 38 + (std::streamoff)skipped;
	write_file(path, marker() + far_page);
	std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
	out.seekp(second);
	out.write(far_page.data(), (std::streamsize)far_page.size());
	out.seekp(third);
	out.write(far_page.data(), 30);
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

// The most pages a DjVu directory can list: its count is 16 bits. The tool
// reads no DIRM, so this one holds the count and the pages' offsets but not
// the compressed table of names that follows them in a real bundle.
Bytes bundle(int pages, int low, int high)
{
	const Bytes page = form("DJVU", {info(low, high)});
	Bytes directory = {'\x81', (char)(pages >> 8), (char)pages};
	const uint32_t first = 4 + 8 + 4 + 8 + (uint32_t)(3 + 4 * pages + 1);
	for (int i = 0; i < pages; i++)
		directory += be32(first + (uint32_t)(i * page.size()));
	Bytes content = "DJVM" + chunk("DIRM", directory);
	for (int i = 0; i < pages; i++)
		content += page;
	return marker() + chunk("FORM", content);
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

// Runs with a standard stream closed or on a broken pipe. Nothing but
// version bytes ever reaches a DjVu file, whatever number it is opened on,
// and a change line that cannot be written stops the run with its page
// untouched.
struct StreamCase {
	const char *name;
	Streams streams;
	std::vector<std::string> args;
	Files before;
	int status;
	const char *out;
	const char *err;
	Files after;
};

const char no_stdout[] = "levelcap: Cannot write to standard output: b.djvu: : Bad file descriptor\n\n";

const StreamCase stream_cases[] = {
	{"standard input closed: an ordinary run", Streams::stdin_closed, {"a.djvu", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(22, 0)}}, 0, "a.djvu: converting version 25 to 22\n", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(22, 0)}}},
	{"standard output closed: the first change line fails, its page untouched", Streams::stdout_closed,
	 {"a.djvu", "b.djvu", "c.djvu"},
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}, {"c.djvu", page(25, 0)}}, 10, "", no_stdout,
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}, {"c.djvu", page(25, 0)}}},
	{"standard output closed: nothing to lower is a success", Streams::stdout_closed, {"a.djvu", "b.djvu"},
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}, 0, "", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}},
	{"standard output closed: the usage still goes to standard error", Streams::stdout_closed, {}, {}, 10,
	 "", usage, {}},
	{"standard error closed: a failure keeps its status, its report is lost", Streams::stderr_closed,
	 {"a.djvu", "b.djvu", "c.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0) + "AT"}, {"c.djvu", page(25, 0)}}, 10,
	 "a.djvu: converting version 25 to 22\nb.djvu: converting version 25 to 22\n", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(22, 0) + "AT"}, {"c.djvu", page(25, 0)}}},
	{"standard error closed: a missing file", Streams::stderr_closed, {"missing.djvu"}, {}, 10, "", "", {}},
	{"standard error closed: a success", Streams::stderr_closed, {"a.djvu"}, {{"a.djvu", page(25, 0)}}, 0,
	 "a.djvu: converting version 25 to 22\n", "", {{"a.djvu", page(22, 0)}}},
	{"a broken pipe: the first change line fails, its page untouched", Streams::stdout_broken_pipe,
	 {"a.djvu", "b.djvu"}, {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}, 10, "",
	 "levelcap: Cannot write to standard output: b.djvu: : Broken pipe\n\n",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}},
	{"a broken pipe: nothing to lower is a success", Streams::stdout_broken_pipe, {"a.djvu"},
	 {{"a.djvu", page(22, 0)}}, 0, "", "", {{"a.djvu", page(22, 0)}}},
};

TEST(CommandLine, KeepsFilesWholeWithStreamsClosedOrBroken)
{
	int index = 0;
	for (const StreamCase &c : stream_cases) {
		SCOPED_TRACE(c.name);
		std::string folder = case_folder("streams" + std::to_string(index++));
		for (const auto &[name, contents] : c.before)
			write_file(folder + "/" + name, contents);
		RunOptions options;
		options.streams = c.streams;
		Outcome outcome = run_tool(folder, c.args, options);
		EXPECT_EQ(outcome.status, c.status);
		EXPECT_EQ(outcome.out, c.out);
		EXPECT_EQ(outcome.err, c.err);
		Files after = c.after;
		std::sort(after.begin(), after.end());
		EXPECT_EQ(folder_files(folder), after);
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

	std::string first_out;
	char buffer[4096];
	for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
		first_out.append(buffer, (size_t)n);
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

} // namespace
