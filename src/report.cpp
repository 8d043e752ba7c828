// The tool's one way of failing and its only access to the bytes of a file.
//
// Nothing here hands a failure back: every operation either succeeds or ends
// the process through fatal_error, so callers never test for errors. errno is
// cleared before each checked call so that a report carries the error text of
// the call that failed, or none when nothing set one (a short read at the end
// of a file is not a system error).
#include "levelcap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int32_t target_version = 22;
const char *current_file_name = nullptr;

void fatal_error(const char *message)
{
	int error = errno;

	fprintf(stderr, "levelcap: %s", message);
	if (current_file_name != nullptr)
		fprintf(stderr, ": %s", current_file_name);
	if (error > 0)
		fprintf(stderr, ": : %s\n", strerror(error));
	fputs("\n", stderr);
	exit(EXIT_FATAL);
}

static void seek_to(FILE *file, off_t offset)
{
	errno = 0;
	if (fseeko(file, offset, SEEK_SET) != 0)
		fatal_error("Cannot seek");
}

int read_byte(FILE *file, off_t offset)
{
	seek_to(file, offset);
	errno = 0;
	int c = getc(file);
	if (c == EOF)
		fatal_error("Cannot read");
	return c;
}

// The byte is flushed at once so that a refused write is reported as one,
// here, and not later as a failed seek or close.
void write_byte(FILE *file, off_t offset, int value)
{
	seek_to(file, offset);
	errno = 0;
	if (putc(value & 0xFF, file) == EOF || fflush(file) != 0)
		fatal_error("Cannot write");
}

uint32_t read_be32(FILE *file, off_t offset)
{
	unsigned char b[4];

	seek_to(file, offset);
	errno = 0;
	if (fread(b, 1, 4, file) != 4)
		fatal_error("Premature end of file");
	return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
