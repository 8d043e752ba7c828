/*
 * The floor the tool is measured against: the same walk and the same change
 * lines, with the fewest system calls a walker can make. Each item's header
 * (and the form type or version bytes behind it) comes in one pread, each
 * page's two version bytes go out in one pwrite, and the end of the file is
 * found by a read that returns nothing. Errors end the run with status 1 and
 * no more care than that: this is a yardstick, not a tool.
 *
 *   floor FILE...      lowers every page above version 22 to 22
 *   floor -o FILE...   only opens and closes each file
 *   floor -r FILE...   raises every page below version 24 back to 24, which
 *                      restores a copy lowered by a timed run byte for byte
 *                      without rewriting the rest of it
 */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *name;
/* Pages above from are lowered to to; with -r, pages below are raised. */
static int from = 22, to = 22, raise;

static void fail(const char *what)
{
	fprintf(stderr, "floor: %s: %s\n", name, what);
	exit(1);
}

static uint32_t be32(const unsigned char *b)
{
	return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

/* end < 0: the top level, which runs to the end of the file. */
static void walk(int fd, off_t pos, off_t end, int depth)
{
	while (end < 0 || pos < end) {
		unsigned char h[16];
		ssize_t n = pread(fd, h, sizeof h, pos);
		if (n == 0 && end < 0)
			return;
		if (n < 4)
			fail("premature end of file");
		off_t next;
		if (memcmp(h, "AT&T", 4) == 0) {
			next = pos + 4;
		} else {
			if (n < 8)
				fail("premature end of file");
			next = pos + 8 + (off_t)be32(h + 4);
			if (memcmp(h, "FORM", 4) == 0) {
				if (n < 12)
					fail("premature end of file");
				if ((memcmp(h + 8, "DJVU", 4) == 0 || memcmp(h + 8, "DJVM", 4) == 0) && depth < 1000)
					walk(fd, pos + 12, next, depth + 1);
			} else if (memcmp(h, "INFO", 4) == 0 && next - pos >= 14) {
				if (n < 14)
					fail("cannot read");
				int version = h[13] == 0xFF ? h[12] : h[13] * 256 + h[12];
				if (raise ? version < from : version > from) {
					const unsigned char bytes[2] = {(unsigned char)to, 0};
					if (printf("%s: converting version %d to %d\n", name, version, to) < 0 ||
					    fflush(stdout) != 0)
						fail("cannot write to standard output");
					if (pwrite(fd, bytes, 2, pos + 12) != 2)
						fail("cannot write");
				}
			}
		}
		pos = next + (next & 1);
	}
}

int main(int argc, char **argv)
{
	int open_only = argc > 1 && strcmp(argv[1], "-o") == 0;
	raise = argc > 1 && strcmp(argv[1], "-r") == 0;
	if (raise)
		from = to = 24;
	for (int i = 1 + open_only + raise; i < argc; i++) {
		name = argv[i];
		int fd = open(name, O_RDWR);
		if (fd < 0)
			fail("cannot open");
		if (!open_only)
			walk(fd, 0, -1, 0);
		if (close(fd) != 0)
			fail("cannot close");
	}
	return 0;
}
