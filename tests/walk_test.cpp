// The walk over files built byte by byte: which INFO chunks it reaches, what
// it prints and which bytes it writes.
#include "fixture.h"
#include "levelcap.h"
#include "walk.h"

#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ExitedWithCode;
using testing::StrEq;

namespace {

// Walks a whole file as the tool does for "book.djvu" and returns what went
// to standard output; the file is left at path.
std::string walk_file(const std::string &path, int target)
{
	target_version = target;
	current_file_name = "book.djvu";
	djvu_file file = open_djvu_file(path.c_str());
	testing::internal::CaptureStdout();
	walk_chunks(file, 0, djvu_file_length(file));
	std::string out = testing::internal::GetCapturedStdout();
	close_djvu_file(file);
	return out;
}

struct WalkCase {
	const char *name;
	Bytes before;
	int target;
	const char *out;
	Bytes after;
};

const WalkCase walk_cases[] = {
	{"one page above the target: version bytes at 28 and 29", page(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", page(22, 0)},
	{"a version equal to the target is left alone", page(22, 0), 22, "", page(22, 0)},
	{"a version below the target is left alone", page(20, 0), 22, "", page(20, 0)},
	{"a non-zero high byte counts: (4, 1) is version 260", page(4, 1), 22,
	 "book.djvu: converting version 260 to 22\n", page(22, 0)},
	{"a target above 255 writes both bytes", page(45, 1), 300,
	 "book.djvu: converting version 301 to 300\n", page(0x2C, 0x01)},
	{"a high byte of 0xFF is absent: (20, 0xFF) is version 20", page(20, 0xFF), 22, "",
	 page(20, 0xFF)},
	{"a high byte of 0xFF is absent: (30, 0xFF) is version 30", page(30, 0xFF), 22,
	 "book.djvu: converting version 30 to 22\n", page(22, 0)},
	{"a target above every version changes nothing", page(0xFE, 0xFE), 70000, "",
	 page(0xFE, 0xFE)},
	{"a file without the marker is walked the same",
	 form("DJVU", {info(25, 0)}), 22, "book.djvu: converting version 25 to 22\n",
	 form("DJVU", {info(22, 0)})},
	{"an odd-sized chunk is followed by a pad byte",
	 marker() + form("DJVU", {chunk("ANTa", "abc"), info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk("ANTa", "abc"), info(22, 0)})},
	{"pad bytes follow absolute offsets: an odd chunk after the 4-byte marker",
	 marker() + chunk("ANTa", "abc") + form("DJVU", {info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + chunk("ANTa", "abc") + form("DJVU", {info(22, 0)})},
	{"a marker inside a form is stepped over",
	 marker() + form("DJVU", {marker(), info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {marker(), info(22, 0)})},
	{"three pages of a bundle, in file order",
	 marker() + form("DJVM", {chunk("DIRM", "xy"), form("DJVU", {info(25, 0)}),
				  form("DJVI", {chunk("Djbz", "z")}), form("DJVU", {info(24, 0)}),
				  form("DJVU", {info(23, 1)})}),
	 22,
	 "book.djvu: converting version 25 to 22\n"
	 "book.djvu: converting version 24 to 22\n"
	 "book.djvu: converting version 279 to 22\n",
	 marker() + form("DJVM", {chunk("DIRM", "xy"), form("DJVU", {info(22, 0)}),
				  form("DJVI", {chunk("Djbz", "z")}), form("DJVU", {info(22, 0)}),
				  form("DJVU", {info(22, 0)})})},
	{"INFO inside a form of another type is never reached",
	 marker() + form("DJVI", {info(25, 0)}) + form("THUM", {form("DJVU", {info(25, 0)})}),
	 22, "", marker() + form("DJVI", {info(25, 0)}) + form("THUM", {form("DJVU", {info(25, 0)})})},
	{"INFO outside every form is handled", marker() + info(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", marker() + info(22, 0)},
	{"an INFO chunk of 4 bytes holds no version and leaves the next header alone",
	 marker() + form("DJVU", {chunk("INFO", Bytes(4, '\x7F')), chunk("Sjbz", "ab")}), 22, "",
	 marker() + form("DJVU", {chunk("INFO", Bytes(4, '\x7F')), chunk("Sjbz", "ab")})},
	{"an INFO chunk of 5 bytes holds its version in byte 4 alone: the pad byte 1 at 29 stays",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(30, 1).substr(0, 6))}), 22,
	 "book.djvu: converting version 30 to 22\n",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 1).substr(0, 6))})},
	{"an INFO chunk of 5 bytes at the target is left alone, whatever its pad byte holds",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 0).substr(0, 5) + "\x19"), info(25, 0)}),
	 22, "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 0).substr(0, 5) + "\x19"), info(22, 0)})},
	{"an INFO chunk of exactly 6 bytes holds a version",
	 marker() + form("DJVU", {chunk("INFO", info_data(25, 0).substr(0, 6))}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk("INFO", info_data(22, 0).substr(0, 6))})},
	{"a FORM shorter than its form type: the nested range is empty",
	 marker() + chunk_sized("FORM", 0, "") + chunk("DJVU", info_data(25, 0)), 22, "",
	 marker() + chunk_sized("FORM", 0, "") + chunk("DJVU", info_data(25, 0))},
	{"a top-level chunk claiming more than the file has ends the walk",
	 page(25, 0) + chunk_sized("ANTz", 1000, "short"), 22,
	 "book.djvu: converting version 25 to 22\n", page(22, 0) + chunk_sized("ANTz", 1000, "short")},
	{"a top-level size with the top bit set is just very large",
	 page(25, 0) + chunk_sized("ANTz", 0xFFFFFFF8, "") + page(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n",
	 page(22, 0) + chunk_sized("ANTz", 0xFFFFFFF8, "") + page(25, 0)},
	{"a huge size inside a form ends that form, not the walk",
	 marker() + form("DJVM", {form("DJVU", {info(25, 0)}), chunk_sized("Sjbz", 0x80000000, ""),
				  form("DJVU", {info(25, 0)})}) + page(25, 0),
	 22,
	 "book.djvu: converting version 25 to 22\n"
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVM", {form("DJVU", {info(22, 0)}), chunk_sized("Sjbz", 0x80000000, ""),
				  form("DJVU", {info(25, 0)})}) + page(22, 0)},
	{"a form running past the form around it: the walk goes on from where it stopped, "
	 "lowering the page at 62 and never coming back to the one at 42",
	 marker() + chunk_sized("FORM", 30, "DJVM" + chunk_sized("FORM", 56, "DJVU" + chunk_sized("ANTa", 26, "zoom!!"))) +
		 info(25, 0) + Bytes(2, '\0') + info(24, 0),
	 22, "book.djvu: converting version 24 to 22\n",
	 marker() + chunk_sized("FORM", 30, "DJVM" + chunk_sized("FORM", 56, "DJVU" + chunk_sized("ANTa", 26, "zoom!!"))) +
		 info(25, 0) + Bytes(2, '\0') + info(22, 0)},
	{"forms nested as deep as allowed are walked", nested_pages(MAX_FORM_DEPTH, 25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", nested_pages(MAX_FORM_DEPTH, 22, 0)},
	{"an empty file", "", 22, "", ""},
};

TEST(WalkChunks, LowersExactlyTheVersionsItShould)
{
	for (const WalkCase &c : walk_cases) {
		SCOPED_TRACE(c.name);
		std::string path = make_file("book.djvu", c.before);
		EXPECT_EQ(walk_file(path, c.target), c.out);
		EXPECT_EQ(read_file(path), c.after);
	}
}

// A walk that ends in a fatal report leaves every rewrite made before it on
// disk, and nothing else changed.
struct FatalWalkCase {
	const char *name;
	Bytes before;
	const char *err;
	Bytes after;
};

const FatalWalkCase fatal_walk_cases[] = {
	{"a file of one byte", "A", "levelcap: Premature end of file: book.djvu\n", "A"},
	{"a file of three bytes", "AT&", "levelcap: Premature end of file: book.djvu\n", "AT&"},
	{"bytes after the last chunk too few for a header", page(25, 0) + "FOR",
	 "levelcap: Premature end of file: book.djvu\n", page(22, 0) + "FOR"},
	{"a page form claiming more than the file has",
	 marker() + chunk_sized("FORM", 1000, "DJVU" + info(25, 0)),
	 "levelcap: Premature end of file: book.djvu\n",
	 marker() + chunk_sized("FORM", 1000, "DJVU" + info(22, 0))},
	{"a form size with the top bit set runs on to the file's end",
	 marker() + chunk_sized("FORM", 0x80000000, "DJVM" + form("DJVU", {info(25, 0)}) + form("DJVU", {info(24, 0)})),
	 "levelcap: Premature end of file: book.djvu\n",
	 marker() + chunk_sized("FORM", 0x80000000, "DJVM" + form("DJVU", {info(22, 0)}) + form("DJVU", {info(22, 0)}))},
	{"version bytes beyond the end of the file",
	 marker() + chunk_sized("FORM", 22, "DJVU" + chunk_sized("INFO", 10, Bytes(4, '\0'))),
	 "levelcap: Cannot read: book.djvu\n",
	 marker() + chunk_sized("FORM", 22, "DJVU" + chunk_sized("INFO", 10, Bytes(4, '\0')))},
	{"forms nested deeper than allowed", nested_pages(MAX_FORM_DEPTH + 1, 25, 0),
	 "levelcap: Forms nested too deeply: book.djvu\n", nested_pages(MAX_FORM_DEPTH + 1, 25, 0)},
	{"100,000 nested forms", nested_pages(100000, 25, 0),
	 "levelcap: Forms nested too deeply: book.djvu\n", nested_pages(100000, 25, 0)},
};

TEST(WalkChunksDeathTest, StopsAtTheFirstFailureKeepingEarlierRewrites)
{
	for (const FatalWalkCase &c : fatal_walk_cases) {
		SCOPED_TRACE(c.name);
		std::string path = make_file("book.djvu", c.before);
		EXPECT_EXIT(walk_file(path, 22), ExitedWithCode(EXIT_FATAL), StrEq(c.err));
		EXPECT_EQ(read_file(path), c.after);
	}
}

} // namespace
