// The fatal report's three shapes and the guarded byte access.
#include "fixture.h"
#include "levelcap.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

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
djvu_file open_book(const Bytes &contents)
{
	current_file_name = "book.djvu";
	return open_djvu_file(make_file("book.djvu", contents).c_str());
}

TEST(ByteAccess, ReadsBigEndianWordsAndBytesAtAbsoluteOffsets)
{
	djvu_file file = open_book("xxFORM\x80\x01\xFE\xFF");
	EXPECT_EQ(read_be32(file, 2), 0x464F524Du);
	EXPECT_EQ(read_be32(file, 6), 0x8001FEFFu);
	EXPECT_EQ(read_byte(file, 9), 0xFF);
	EXPECT_EQ(read_byte(file, 0), 'x');
	close_djvu_file(file);
}

TEST(ByteAccess, WritesLandAtTheirOffsetsBetweenReads)
{
	std::string path = temp_path("book.djvu");
	djvu_file file = open_book("abcdefgh");
	EXPECT_EQ(read_byte(file, 1), 'b');
	write_byte(file, 6, 0x158); // only the low 8 bits are written
	EXPECT_EQ(read_be32(file, 4), 0x65665868u);
	write_byte(file, 0, 'A');
	EXPECT_EQ(read_byte(file, 7), 'h');
	close_djvu_file(file);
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
	djvu_file file = open_book(expected);
	uint32_t state = 12345;
	for (int step = 0; step < 5000; step++) {
		state = state * 1103515245 + 12345;
		file_offset offset = (file_offset)(state >> 8) % 296;
		SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(offset));
		auto byte = [&](file_offset at) { return (uint32_t)(unsigned char)expected[(size_t)at]; };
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
	close_djvu_file(file);
	EXPECT_EQ(read_file(path), expected);
}

struct AccessFailure {
	const char *name;
	void (*access)(djvu_file file);
	int open_flags;
	const char *err;
};

// The file is "0123456789", ten bytes; errno is left stale before each call
// so that a report carrying it would show. A file opened for reading only
// stands for one the system refuses to write.
const AccessFailure access_failures[] = {
	{"a word read three bytes before the end", [](djvu_file f) { read_be32(f, 7); }, O_RDWR,
	 "levelcap: Premature end of file: book.djvu\n"},
	{"a word read at the end", [](djvu_file f) { read_be32(f, 10); }, O_RDWR,
	 "levelcap: Premature end of file: book.djvu\n"},
	{"a byte read at the end", [](djvu_file f) { read_byte(f, 10); }, O_RDWR,
	 "levelcap: Cannot read: book.djvu\n"},
	{"a byte written to a file open for reading", [](djvu_file f) { write_byte(f, 3, 0); }, O_RDONLY,
	 "levelcap: Cannot write: book.djvu: : Bad file descriptor\n\n"},
	{"two bytes written to a file open for reading", [](djvu_file f) { write_le16(f, 3, 0); }, O_RDONLY,
	 "levelcap: Cannot write: book.djvu: : Bad file descriptor\n\n"},
	{"a read the system refuses", [](djvu_file f) { read_byte(f, 0); }, O_WRONLY,
	 "levelcap: Cannot read: book.djvu: : Bad file descriptor\n\n"},
	{"a header read the system refuses", [](djvu_file f) { read_be32(f, 0); }, O_WRONLY,
	 "levelcap: Premature end of file: book.djvu: : Bad file descriptor\n\n"},
	{"a close the system refuses", [](djvu_file f) { close_djvu_file(f + 100); }, O_RDWR,
	 "levelcap: Cannot close djvu file.: book.djvu: : Bad file descriptor\n\n"},
};

TEST(ByteAccessDeathTest, EndsTheRunWithTheFailuresOwnReport)
{
	for (const AccessFailure &c : access_failures) {
		SCOPED_TRACE(c.name);
		current_file_name = "book.djvu";
		std::string path = make_file("book.djvu", "0123456789");
		int fd = open(path.c_str(), c.open_flags);
		ASSERT_GE(fd, 0);
		EXPECT_EXIT(
			{
				errno = EACCES;
				c.access(fd);
			},
			ExitedWithCode(EXIT_FATAL), StrEq(c.err));
		close(fd);
		EXPECT_EQ(read_file(path), "0123456789");
	}
}

// A file that cannot be opened or measured ends the run with the system's
// reason.
TEST(ByteAccessDeathTest, ReportsAFileThatCannotBeOpenedOrMeasured)
{
	current_file_name = "book.djvu";
	EXPECT_EXIT(open_djvu_file(temp_path("missing.djvu").c_str()), ExitedWithCode(EXIT_FATAL),
		    StrEq("levelcap: Cannot open djvu file.: book.djvu: : No such file or directory\n\n"));
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	EXPECT_EXIT(djvu_file_length(ends[0]), ExitedWithCode(EXIT_FATAL),
		    StrEq("levelcap: Cannot seek through file.: book.djvu: : Illegal seek\n\n"));
	close(ends[0]);
	close(ends[1]);
}

} // namespace
