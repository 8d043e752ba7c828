// The standard streams on Windows, written directly through their handles:
// bytes as they are to a file or a pipe, characters to a console window,
// whose own code page would otherwise garble UTF-8.
#include "platform_windows.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

namespace windows {

standard_output standard_outputs[3];

void keep_standard_handle(standard_stream stream, DWORD which)
{
	HANDLE handle = GetStdHandle(which);
	DWORD flags, mode;
	if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags))
		return;
	standard_outputs[stream].handle = handle;
	standard_outputs[stream].console = GetConsoleMode(handle, &mode) != 0;
}

} // namespace windows

using namespace windows;

namespace {

// Bytes of UTF-8 text gathered for one write; a longer text takes several.
constexpr size_t TEXT_BUFFER = 4096;

// How many of the first length bytes of text end on a whole UTF-8
// character, so that a console write never splits one.
size_t whole_characters(const char *text, size_t length)
{
	size_t start = length;
	for (size_t back = 0; back < 4 && start > 0; back++) {
		start--;
		unsigned char byte = (unsigned char)text[start];
		if ((byte & 0xC0) != 0x80) {
			size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
			return start + size > length ? start : length;
		}
	}
	return length;
}

// Writes length bytes of text, all of them, to a file or a pipe.
bool write_bytes(HANDLE handle, const char *text, size_t length)
{
	while (length > 0) {
		DWORD written = 0;
		if (!WriteFile(handle, text, (DWORD)length, &written, nullptr))
			return failed();
		text += written;
		length -= written;
	}
	return true;
}

// Writes length bytes of UTF-8 text, whole characters, to a console as
// characters: a console shows the bytes of WriteFile in its own code page.
bool write_console(HANDLE handle, const char *text, size_t length)
{
	if (length == 0)
		return true;
	wchar_t wide[TEXT_BUFFER];
	int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, wide, (int)TEXT_BUFFER);
	if (count == 0)
		return failed();
	for (int done = 0; done < count;) {
		DWORD written = 0;
		if (!WriteConsoleW(handle, wide + done, (DWORD)(count - done), &written, nullptr))
			return failed();
		done += (int)written;
	}
	return true;
}

// Writes length bytes of text to out: as they are to a file or a pipe, as
// characters to a console.
bool write_to(const standard_output &out, const char *text, size_t length)
{
	return out.console ? write_console(out.handle, text, length) : write_bytes(out.handle, text, length);
}

} // namespace

bool is_terminal(standard_stream stream)
{
	return standard_outputs[stream].console;
}

bool write_text(standard_stream stream, const char *const *pieces, size_t count)
{
	const standard_output &out = standard_outputs[stream];
	if (out.handle == INVALID_HANDLE_VALUE) {
		errno = EBADF;
		return false;
	}
	// Bytes go out as they are, with bare "\n" line ends, to a file or a
	// pipe, as on other systems; a console is given characters.
	char buffer[TEXT_BUFFER];
	size_t used = 0;
	for (size_t i = 0; i < count; i++) {
		const char *piece = pieces[i];
		for (size_t length = strlen(piece); length > 0;) {
			size_t take = length < TEXT_BUFFER - used ? length : TEXT_BUFFER - used;
			memcpy(buffer + used, piece, take);
			used += take;
			piece += take;
			length -= take;
			if (used < TEXT_BUFFER)
				continue;
			// A full buffer goes out; a console keeps back the start
			// of a character cut at its end for the next write.
			size_t ready = out.console ? whole_characters(buffer, used) : used;
			if (!write_to(out, buffer, ready))
				return false;
			memmove(buffer, buffer + ready, used - ready);
			used -= ready;
		}
	}
	return write_to(out, buffer, used);
}
