// The chunk walk and the version rewrite.
//
// A DjVu file is an IFF-85 chunk tree, usually behind an "AT&T" marker. Every
// chunk is a four-character identifier, a big-endian 32-bit size that does
// not count the 8-byte header, the data, and a pad byte when that leaves an
// odd offset. FORM chunks hold a form type and further items. Data bytes 4
// (low) and 5 (high) of a page's INFO chunk record the format version.
//
// Sizes are read unsigned and offsets kept in 64 bits, so every item moves
// the walk forward by at least 4 bytes and every walk ends. The walk never
// goes back over bytes it has read, however the forms nest.
#include "walk.h"

#include "levelcap.h"

#include <cerrno>
#include <cstdint>

namespace {

constexpr uint32_t CODE_ATT = 0x41542654;  // "AT&T"
constexpr uint32_t CODE_FORM = 0x464F524D; // "FORM"
constexpr uint32_t CODE_DJVU = 0x444A5655; // "DJVU", a page
constexpr uint32_t CODE_DJVM = 0x444A564D; // "DJVM", a document of pages
constexpr uint32_t CODE_INFO = 0x494E464F; // "INFO"

// Decoders read a high byte of 0xFF as absent: such a page records the low
// byte alone as its version.
int recorded_version(int low, int high)
{
	return high == 0xFF ? low : high * 256 + low;
}

// Returns the offset after the version bytes when it read them.
off_t lower_version(FILE *file, off_t data, off_t data_end)
{
	// A shorter INFO chunk holds no version; bytes 4 and 5 would be the
	// next item's.
	if (data_end - data < 6)
		return data;

	int low = read_byte(file, data + 4);
	int high = read_byte(file, data + 5);
	int version = recorded_version(low, high);
	if (version > target_version) {
		// The line is the record of the change: it must be out before
		// the file is touched, or the run stops with the file as it was.
		errno = 0;
		if (printf("%s: converting version %d to %d\n", current_file_name, version,
			   target_version) < 0 ||
		    fflush(stdout) != 0)
			fatal_error("Cannot write to standard output");
		write_le16(file, data + 4, target_version);
	}
	return data + 6;
}

// Returns how far the walk read inside the chunk: up to its data, or further
// when it read a version or walked a form.
off_t handle_chunk(FILE *file, uint32_t identifier, off_t data, off_t data_end, int depth)
{
	if (identifier == CODE_FORM) {
		uint32_t form_type = read_be32(file, data);
		if (form_type != CODE_DJVU && form_type != CODE_DJVM)
			return data;
		if (depth >= MAX_FORM_DEPTH) {
			errno = 0;
			fatal_error("Forms nested too deeply");
		}
		// The nested range ends where the FORM's own size says, even past
		// the range that holds it; a read past the file's end reports it.
		return walk_chunks(file, data + 4, data_end, depth + 1);
	}
	if (identifier == CODE_INFO)
		return lower_version(file, data, data_end);
	return data;
}

} // namespace

off_t walk_chunks(FILE *file, off_t pos, off_t end, int depth)
{
	off_t reach = end;
	while (pos < end) {
		uint32_t identifier = read_be32(file, pos);
		off_t read, next;
		if (identifier == CODE_ATT) {
			read = next = pos + 4;
		} else {
			uint32_t size = read_be32(file, pos + 4);
			off_t data_end = pos + 8 + (off_t)size;
			read = handle_chunk(file, identifier, pos + 8, data_end, depth);
			// A form nested here may have run past this chunk's end and
			// read the bytes up to where it stopped. Going on from there,
			// never back over them, the walk never takes a page's version
			// bytes for a header before or after it lowers them, so a
			// second run takes the same way through the file.
			next = read > data_end ? read : data_end;
		}
		if (read > reach)
			reach = read;
		// Items begin at even offsets from the start of the file.
		pos = next + (next & 1);
	}
	return reach;
}
