// Reading ahead of the walk on a slow file.
//
// On a network share every read that misses the client's cache waits for a
// round trip, and the walk, which learns where a chunk begins only from the
// header before it, waits for one round trip after another: thousands for a
// book. A bundle's directory, the DIRM chunk that comes first in its DJVM
// form, lists where each of its files (pages, shared dictionaries) begins,
// so those can all be fetched at once. Helpers take them in file order and
// read each one's chunk headers as the walk will read them, many reads in
// flight at a time; the walk, going its own way in file order, then finds
// the bytes in the system's cache. The helpers never write, never read a
// payload, and give up on a file at the first read that fails or falls
// short: the walk reads every byte it needs itself, so nothing a helper
// does changes what the walk reads, prints or writes.
#include "prefetch.h"

#include "levelcap.h"
#include "walk.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

constexpr uint32_t CODE_DIRM = 0x4449524D; // "DIRM", a bundle's directory

// A directory lists at most 65,535 files (its count is 16 bits), each at a
// 4-byte big-endian offset. The list is static, out of the stack, and only
// the part a bundle fills is ever touched.
constexpr size_t MAX_LISTED = 65535;
unsigned char listed_offsets[MAX_LISTED * 4];
size_t listed;

std::atomic<size_t> next_listed;
std::atomic<bool> stopping;
bool helping;

// A helper's own window, read as the walk reads its window: the same bytes
// at the same offsets, so that the walk's reads find them cached.
struct Window {
	int helper;
	file_offset start;
	long length;
	unsigned char bytes[WINDOW_SIZE];
};

const unsigned char *window_bytes(Window &window, file_offset offset, size_t count)
{
	if (offset >= window.start && offset + (file_offset)count <= window.start + window.length)
		return window.bytes + (offset - window.start);
	window.start = offset;
	window.length = helper_read_at(window.helper, window.bytes, sizeof window.bytes, offset);
	return window.length >= (long)count ? window.bytes : nullptr;
}

// Reads the headers of the file listed at offset as the walk reads them:
// each item's identifier and size, a form's type, an INFO chunk's version.
// DJVU and DJVM forms are read through, as the walk enters them.
void fetch_listed(int helper, file_offset offset)
{
	Window window = {helper, 0, 0, {}};
	file_offset end = offset + 1;
	for (file_offset pos = offset; pos < end && !stopping.load(std::memory_order_relaxed);) {
		const unsigned char *item = window_bytes(window, pos, 4);
		if (item == nullptr)
			return;
		uint32_t identifier = be32(item);
		if (identifier == CODE_ATT) {
			pos += 4;
			continue;
		}
		const unsigned char *size = window_bytes(window, pos + 4, 4);
		if (size == nullptr)
			return;
		file_offset next = pos + 8 + (file_offset)be32(size);
		if (identifier == CODE_FORM) {
			const unsigned char *type = window_bytes(window, pos + 8, 4);
			if (type == nullptr)
				return;
			if (be32(type) == CODE_DJVU || be32(type) == CODE_DJVM) {
				if (next > end)
					end = next;
				next = pos + 12;
			}
		} else if (identifier == CODE_INFO) {
			window_bytes(window, pos + 12, 2);
		}
		pos = next + (next & 1);
	}
}

void help(int helper)
{
	for (;;) {
		size_t i = next_listed.fetch_add(1, std::memory_order_relaxed);
		if (i >= listed || stopping.load(std::memory_order_relaxed))
			return;
		fetch_listed(helper, be32(listed_offsets + 4 * i));
	}
}

} // namespace

void start_prefetch(djvu_file file)
{
	// A failed read here is the walk's business, not the helpers': the
	// walk's report must not carry its error.
	int error = errno;
	unsigned char first[WINDOW_SIZE];
	long count = read_at(file, first, sizeof first, 0);

	// "AT&T", then FORM, its size, DJVM, then DIRM, its size, the flags
	// (bit 7: the files are bundled here, at offsets listed next), the
	// number of files and their offsets.
	long form = count >= 4 && be32(first) == CODE_ATT ? 4 : 0;
	long directory = form + 12;
	long got = 0;
	if (count >= directory + 11 && be32(first + form) == CODE_FORM && be32(first + form + 8) == CODE_DJVM &&
	    be32(first + directory) == CODE_DIRM && (first[directory + 8] & 0x80) != 0) {
		uint32_t size = be32(first + directory + 4);
		size_t files = (size_t)first[directory + 9] << 8 | first[directory + 10];
		// The directory's own size bounds the list, whatever its count
		// says.
		if (size < 3)
			files = 0;
		else if (files > (size - 3) / 4)
			files = (size - 3) / 4;
		got = read_at(file, listed_offsets, files * 4, (file_offset)directory + 11);
	}
	errno = error;
	if (got < 4)
		return;
	listed = (size_t)got / 4;
	next_listed = 0;
	stopping = false;
	helping = start_helpers(file, listed < MAX_HELPERS ? (int)listed : MAX_HELPERS, help) > 0;
}

void stop_prefetch()
{
	if (!helping)
		return;
	stopping = true;
	join_helpers();
	helping = false;
}
