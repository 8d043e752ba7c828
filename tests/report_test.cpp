// The fatal report's three shapes and the guarded byte access.
#include "fixture.h"
#include "levelcap.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ExitedWithCode;
using testing::StrEq;

namespace {

struct ReportCase {
	const char *name;
	const char *file_name;
	int error;
	const char *err;
};

const ReportCase report_cases[] = {
	{"no file name and no error: one newline", nullptr, 0, "levelcap: Some failure.\n"},
	{"a file name and no error: one newline", "book.djvu", 0,
	 "levelcap: Some failure.: book.djvu\n"},
	{"an error: the text behind two colons, then a blank line", "book.djvu", ENOENT,
	 "levelcap: Some failure.: book.djvu: : No such file or directory\n\n"},
	{"an error without a file name", nullptr, EACCES,
	 "levelcap: Some failure.: : Permission denied\n\n"},
	{"an error number outside the table", "book.djvu", 9999,
	 "levelcap: Some failure.: book.djvu: : Unknown error 9999\n\n"},
};

TEST(FatalReportDeathTest, TakesTheShapeOfWhatIsKnown)
{
	for (const ReportCase &c : report_cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(
			{
				current_file_name = c.file_name;
				errno = c.error;
				fatal_error("Some failure.");
			},
			ExitedWithCode(EXIT_FATAL), StrEq(c.err));
	}
}

// Opens a fresh "book.djvu" holding contents, as the tool opens it.
FILE *open_book(const Bytes &contents, const char *mode = "rb+")
{
	current_file_name = "book.djvu";
	FILE *file = fopen(make_file("book.djvu", contents).c_str(), mode);
	if (file == nullptr)
		throw std::runtime_error("cannot open book.djvu");
	return file;
}

TEST(ByteAccess, ReadsBigEndianWordsAndBytesAtAbsoluteOffsets)
{
	FILE *file = open_book("xxFORM\x80\x01\xFE\xFF");
	EXPECT_EQ(read_be32(file, 2), 0x464F524Du);
	EXPECT_EQ(read_be32(file, 6), 0x8001FEFFu);
	EXPECT_EQ(read_byte(file, 9), 0xFF);
	EXPECT_EQ(read_byte(file, 0), 'x');
	forget_file(file);
	fclose(file);
}

TEST(ByteAccess, WritesLandAtTheirOffsetsBetweenReads)
{
	std::string path = temp_path("book.djvu");
	FILE *file = open_book("abcdefgh");
	EXPECT_EQ(read_byte(file, 1), 'b');
	write_byte(file, 6, 0x158); // only the low 8 bits are written
	EXPECT_EQ(read_be32(file, 4), 0x65665868u);
	write_byte(file, 0, 'A');
	EXPECT_EQ(read_byte(file, 7), 'h');
	forget_file(file);
	fclose(file);
	EXPECT_EQ(read_file(path), "Abcdef\x58h");
}

// Reads are served from bytes kept at hand and writes go straight to the
// file: a long mix of both, at offsets near and far, must always see the file
// as it is, and leave it exactly as the writes made it.
TEST(ByteAccess, MixedReadsAndWritesAlwaysSeeTheFileAsItIs)
{
	std::string path = temp_path("book.djvu");
	Bytes expected;
	for (int i = 0; i < 300; i++)
		expected += (char)(i * 7 + 1);
	FILE *file = open_book(expected);
	uint32_t state = 12345;
	for (int step = 0; step < 5000; step++) {
		state = state * 1103515245 + 12345;
		off_t offset = (off_t)(state >> 8) % 296;
		SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(offset));
		auto byte = [&](off_t at) { return (uint32_t)(unsigned char)expected[(size_t)at]; };
		switch (state >> 28 & 3) {
		case 0:
			EXPECT_EQ(read_be32(file, offset),
				  byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3));
			break;
		case 1:
			EXPECT_EQ(read_byte(file, offset + 3), (int)byte(offset + 3));
			break;
		case 2:
			write_byte(file, offset, (int)(state >> 4));
			expected[(size_t)offset] = (char)(state >> 4);
			break;
		default:
			write_le16(file, offset, (int)(state >> 4));
			expected[(size_t)offset] = (char)(state >> 4);
			expected[(size_t)offset + 1] = (char)(state >> 12);
			break;
		}
	}
	forget_file(file);
	fclose(file);
	EXPECT_EQ(read_file(path), expected);
}

struct AccessFailure {
	const char *name;
	void (*access)(FILE *file);
	const char *mode;
	const char *err;
};

// The file is "0123456789", ten bytes; errno is left stale before each call
// so that a report carrying it would show.
const AccessFailure access_failures[] = {
	{"a word read three bytes before the end", [](FILE *f) { read_be32(f, 7); }, "rb+",
	 "levelcap: Premature end of file: book.djvu\n"},
	{"a word read at the end", [](FILE *f) { read_be32(f, 10); }, "rb+",
	 "levelcap: Premature end of file: book.djvu\n"},
	{"a byte read at the end", [](FILE *f) { read_byte(f, 10); }, "rb+",
	 "levelcap: Cannot read: book.djvu\n"},
	{"a byte read before the start", [](FILE *f) { read_byte(f, -1); }, "rb+",
	 "levelcap: Cannot seek: book.djvu: : Invalid argument\n\n"},
	{"a word read before the start", [](FILE *f) { read_be32(f, -2); }, "rb+",
	 "levelcap: Cannot seek: book.djvu: : Invalid argument\n\n"},
	{"a byte written before the start", [](FILE *f) { write_byte(f, -1, 0); }, "rb+",
	 "levelcap: Cannot seek: book.djvu: : Invalid argument\n\n"},
	{"a byte written to a stream open for reading", [](FILE *f) { write_byte(f, 3, 0); }, "rb",
	 "levelcap: Cannot write: book.djvu: : Bad file descriptor\n\n"},
	{"two bytes written before the start", [](FILE *f) { write_le16(f, -1, 0); }, "rb+",
	 "levelcap: Cannot seek: book.djvu: : Invalid argument\n\n"},
	{"two bytes written to a stream open for reading", [](FILE *f) { write_le16(f, 3, 0); }, "rb",
	 "levelcap: Cannot write: book.djvu: : Bad file descriptor\n\n"},
};

TEST(ByteAccessDeathTest, EndsTheRunWithTheFailuresOwnReport)
{
	for (const AccessFailure &c : access_failures) {
		SCOPED_TRACE(c.name);
		FILE *file = open_book("0123456789", c.mode);
		EXPECT_EXIT(
			{
				errno = EACCES;
				c.access(file);
			},
			ExitedWithCode(EXIT_FATAL), StrEq(c.err));
		fclose(file);
		EXPECT_EQ(read_file(temp_path("book.djvu")), "0123456789");
	}
}

} // namespace
