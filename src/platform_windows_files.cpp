// The DjVu file on Windows: opened by its UTF-16 name, a long one in the
// form that lifts Windows' limit, locked as runs of the tool lock it, and
// read and written at offsets carried in an OVERLAPPED.
#include "platform_windows.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>

#include <windows.h>

using namespace windows;

namespace windows {

HANDLE open_handle = INVALID_HANDLE_VALUE;
bool folder_refused = false;

} // namespace windows

namespace {

// The most UTF-16 units a name has, with its terminating zero.
constexpr int NAME_UNITS = 32768;

// Windows refuses names of MAX_PATH (260) units or more, the current
// folder's included, unless both the system and the program have opted in to
// long names; folders of scanned books nest deep under long titles. A full
// name behind the \\?\ prefix has no such limit, so a name that is long
// once resolved against the current folder is given in that form
// (GetFullPathNameW resolves it as Windows would, turning / into \ and
// dropping trailing dots and spaces, which the prefix would keep). Other
// names, and names already in that form or naming a device (\\.\), with
// either slash, are left as they are.
const wchar_t *long_name(const wchar_t *name)
{
	static wchar_t full[NAME_UNITS + 8];
	auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
	if (slash(name[0]) && slash(name[1]) && (name[2] == L'?' || name[2] == L'.') && slash(name[3]))
		return name;
	// The prefix goes in front of the full name, in the room left there.
	wchar_t *start = full + 8;
	DWORD length = GetFullPathNameW(name, NAME_UNITS, start, nullptr);
	if (length < MAX_PATH || length >= NAME_UNITS)
		return name;
	// A share, \\server\share\..., becomes \\?\UNC\server\share\...
	const wchar_t *prefix = L"\\\\?\\";
	if (start[0] == L'\\' && start[1] == L'\\') {
		start += 1;
		prefix = L"\\\\?\\UNC";
	}
	size_t prefix_length = wcslen(prefix);
	start -= prefix_length;
	wmemcpy(start, prefix, prefix_length);
	return start;
}

// Windows refuses to open a folder as a file with "access denied", which
// would send a user looking for a permissions problem; a folder is reported
// as "Is a directory", as on other systems.
bool failed_open(const wchar_t *path)
{
	DWORD error = GetLastError();
	DWORD attributes = GetFileAttributesW(path);
	if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
	    (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
		folder_refused = true;
		errno = EISDIR;
		return false;
	}
	errno = errno_for(error);
	return false;
}

} // namespace

bool open_file(const char *name, djvu_file *file)
{
	// The longest name Windows takes is 32,767 UTF-16 units. The buffers
	// are static, out of the stack: one file is opened at a time.
	static wchar_t wide[NAME_UNITS];
	if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, NAME_UNITS) == 0) {
		DWORD error = GetLastError();
		errno = error == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : errno_for(error);
		return false;
	}
	// Other programs may go on reading, writing, renaming or deleting the
	// file while the tool has it, as they may on other systems. The walk
	// reads a few bytes here and there and jumps over every payload, so the
	// system is told not to read ahead of it.
	const wchar_t *path = long_name(wide);
	HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
				    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
				    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
	if (handle == INVALID_HANDLE_VALUE)
		return failed_open(path);
	*file = reinterpret_cast<djvu_file>(handle);
	open_handle = handle;
	return true;
}

bool lock_file(djvu_file file, bool wait)
{
	// Windows enforces byte-range locks on every other handle, so the lock
	// covers one byte that no file ever reaches, just below the largest
	// signed 64-bit offset: runs of the tool wait for one another there,
	// while every other program reads and writes the file as before. The
	// byte lies inside the ranges that programs lock to hold a whole file
	// (0 to the largest signed or unsigned offset), so a run also waits
	// for such a program: its lock would make the tool's reads or writes
	// fail, perhaps after a change line is out. The call waits, the handle
	// being synchronous, unless told to fail at once. Where the lock cannot
	// be had (a file system or a device without byte-range locks), the file
	// is edited all the same, as on a POSIX system without locks.
	OVERLAPPED lock = at_offset(INT64_MAX - 1);
	DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
	return LockFileEx(handle_of(file), flags, 0, 1, 0, &lock) || GetLastError() != ERROR_LOCK_VIOLATION;
}

bool file_length(djvu_file file, file_offset *length)
{
	// A name such as NUL or com1.djvu opens a device, not the file of that
	// name; like a pipe, it has no length and no bytes to walk.
	if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) {
		errno = EINVAL;
		return false;
	}
	LARGE_INTEGER size;
	if (!GetFileSizeEx(handle_of(file), &size))
		return failed();
	*length = size.QuadPart;
	return true;
}

// A synchronous handle reads and writes at the offset in the OVERLAPPED and
// waits until it is done: no seek, and no file position to share.
long read_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset)
{
	size_t done = 0;
	while (done < count) {
		OVERLAPPED at = at_offset(offset + (file_offset)done);
		DWORD got = 0;
		if (!ReadFile(handle_of(file), bytes + done, (DWORD)(count - done), &got, &at)) {
			// A read that starts at or past the end of the file.
			if (GetLastError() == ERROR_HANDLE_EOF)
				break;
			failed();
			return -1;
		}
		if (got == 0)
			break;
		done += got;
	}
	return (long)done;
}

// Windows has no read that fails instead of waiting for the disk or the
// network: whether a file is slow is told by the time its reads take.
long read_cached_at(djvu_file, unsigned char *, size_t, file_offset)
{
	errno = ENOSYS;
	return -1;
}

bool write_at(djvu_file file, const unsigned char *bytes, size_t count, file_offset offset)
{
	size_t done = 0;
	while (done < count) {
		OVERLAPPED at = at_offset(offset + (file_offset)done);
		DWORD written = 0;
		if (!WriteFile(handle_of(file), bytes + done, (DWORD)(count - done), &written, &at))
			return failed();
		// Windows writes a disk file whole or fails; nothing written
		// and no error would otherwise repeat for ever.
		if (written == 0) {
			errno = EIO;
			return false;
		}
		done += written;
	}
	return true;
}

bool close_file(djvu_file file)
{
	// Closing the handle releases its lock.
	open_handle = INVALID_HANDLE_VALUE;
	if (!CloseHandle(handle_of(file)))
		return failed();
	return true;
}
