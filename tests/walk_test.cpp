// The walk over files built byte by byte: which INFO chunks it reaches, what
// it prints and which bytes it writes.
#include "cases.h"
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

// Walks a whole file as the tool does for "book.djvu"; the file is left at
// path.
void lower_file(const std::string &path, int target)
{
	target_version = target;
	current_file_name = "book.djvu";
	djvu_file file = open_djvu_file(path.c_str());
	walk_chunks(file, 0, djvu_file_length(file));
	close_djvu_file(file);
}

// The same, returning what went to standard output. (A walk that ends the
// process would leave the capture's file behind, so death tests do not
// capture.)
std::string walk_file(const std::string &path, int target)
{
	testing::internal::CaptureStdout();
	lower_file(path, target);
	return testing::internal::GetCapturedStdout();
}

TEST(WalkChunks, LowersExactlyTheVersionsItShould)
{
	for (const WalkCase &c : walk_cases) {
		SCOPED_TRACE(c.name);
		std::string path = make_file("book.djvu", c.before);
		EXPECT_EQ(walk_file(path, c.target), c.out);
		EXPECT_EQ(read_file(path), c.after);
	}
}

TEST(WalkChunksDeathTest, StopsAtTheFirstFailureKeepingEarlierRewrites)
{
	for (const FatalWalkCase &c : fatal_walk_cases) {
		SCOPED_TRACE(c.name);
		std::string path = make_file("book.djvu", c.before);
		EXPECT_EXIT(lower_file(path, 22), ExitedWithCode(EXIT_FATAL), StrEq(c.err));
		EXPECT_EQ(read_file(path), c.after);
	}
}

} // namespace
