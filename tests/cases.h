// The cases that the tests run through the walk and through the built tool,
// in one place: the unit and command-line tests check each against what it
// expects, and the differential test (differential.cpp) runs each through
// the Linux and the Windows builds and compares what they do.
#ifndef CASES_H
#define CASES_H

#include "fixture.h"
#include "run_tool.h"

#include <string>
#include <utility>
#include <vector>

// The files of a case's folder, by name.
using Files = std::vector<std::pair<std::string, Bytes>>;

// The usage text, printed when no argument is given.
extern const char usage[];

// A walk over a file named "book.djvu" at a target: what it prints and the
// file it leaves.
struct WalkCase {
	const char *name;
	Bytes before;
	int target;
	const char *out;
	Bytes after;
};
extern const std::vector<WalkCase> walk_cases;

// A walk that ends in a fatal report at the target 22 leaves every rewrite
// made before it on disk, and nothing else changed.
struct FatalWalkCase {
	const char *name;
	Bytes before;
	const char *err;
	Bytes after;
};
extern const std::vector<FatalWalkCase> fatal_walk_cases;

// A run of the tool in a folder of its own holding the files before; after
// lists every file the folder holds once the run is over.
struct CliCase {
	const char *name;
	std::vector<std::string> args;
	Files before;
	int status;
	const char *out;
	const char *err;
	Files after;
};
extern const std::vector<CliCase> cli_cases;

// A run with a standard stream closed or on a broken pipe. Nothing but
// version bytes ever reaches a DjVu file, whatever number it is opened on,
// and a change line that cannot be written stops the run with its page
// untouched.
struct StreamCase {
	Streams streams;
	CliCase run;
};
extern const std::vector<StreamCase> stream_cases;

// Pages at 4, at 2 GiB + 42 and at 4 GiB + 80, each behind a chunk of
// 2 GiB: a skipped chunk's data is a hole in a sparse file, so the test costs
// no disk.
void write_far_pages(const std::string &path, int low, int high);
// A bundle of pages, the most a DjVu directory can list being 65,535.
Bytes bundle(int pages, int low, int high);

#endif
