// The Windows side of platform.h, with Windows' own calls: the command line
// in UTF-16, files opened by their UTF-16 names, reads and writes at offsets
// carried in an OVERLAPPED, the standard handles written directly, and
// threads for the helpers that read ahead on a slow file.
//
// A failing call leaves its reason in GetLastError(); it is turned into the
// errno number the C runtime gives the same failure, so that strerror prints
// the runtime's text and the report reads as it does on other systems.
#include "platform.h"

#include "levelcap.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <windows.h>

namespace {

// How Windows failures read as errno numbers: the C runtime's own table
// (msvcrt's _dosmaperr, which the import libraries do not offer), with
// three corrections where its number names the wrong cause: a volume or
// file too full is ENOSPC, a pipe whose reader has gone is EPIPE in each of
// the forms it is reported in (Windows says the pipe is being closed, Wine
// that nothing is connected to it), and a device that fails a transfer is
// EIO, not EACCES.
struct error_number {
	DWORD error;
	int number;
};

const error_number error_numbers[] = {
	{ERROR_FILE_NOT_FOUND, ENOENT},
	{ERROR_PATH_NOT_FOUND, ENOENT},
	{ERROR_INVALID_DRIVE, ENOENT},
	{ERROR_NO_MORE_FILES, ENOENT},
	{ERROR_BAD_NETPATH, ENOENT},
	{ERROR_BAD_NET_NAME, ENOENT},
	{ERROR_BAD_PATHNAME, ENOENT},
	{ERROR_FILENAME_EXCED_RANGE, ENOENT},
	{ERROR_TOO_MANY_OPEN_FILES, EMFILE},
	{ERROR_ACCESS_DENIED, EACCES},
	{ERROR_CURRENT_DIRECTORY, EACCES},
	{ERROR_NETWORK_ACCESS_DENIED, EACCES},
	{ERROR_CANNOT_MAKE, EACCES},
	{ERROR_FAIL_I24, EACCES},
	{ERROR_DRIVE_LOCKED, EACCES},
	{ERROR_SEEK_ON_DEVICE, EACCES},
	{ERROR_NOT_LOCKED, EACCES},
	{ERROR_LOCK_FAILED, EACCES},
	{ERROR_INVALID_HANDLE, EBADF},
	{ERROR_INVALID_TARGET_HANDLE, EBADF},
	{ERROR_DIRECT_ACCESS_HANDLE, EBADF},
	{ERROR_ARENA_TRASHED, ENOMEM},
	{ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
	{ERROR_INVALID_BLOCK, ENOMEM},
	{ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
	{ERROR_OUTOFMEMORY, ENOMEM},
	{ERROR_BAD_ENVIRONMENT, E2BIG},
	{ERROR_BAD_FORMAT, ENOEXEC},
	{ERROR_NOT_SAME_DEVICE, EXDEV},
	{ERROR_FILE_EXISTS, EEXIST},
	{ERROR_ALREADY_EXISTS, EEXIST},
	{ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
	{ERROR_NO_PROC_SLOTS, EAGAIN},
	{ERROR_MAX_THRDS_REACHED, EAGAIN},
	{ERROR_NESTING_NOT_ALLOWED, EAGAIN},
	{ERROR_WAIT_NO_CHILDREN, ECHILD},
	{ERROR_CHILD_NOT_COMPLETE, ECHILD},
	{ERROR_DISK_FULL, ENOSPC},
	{ERROR_HANDLE_DISK_FULL, ENOSPC},
	{ERROR_BROKEN_PIPE, EPIPE},
	{ERROR_NO_DATA, EPIPE},
	{ERROR_PIPE_NOT_CONNECTED, EPIPE},
	{ERROR_CRC, EIO},
	{ERROR_SECTOR_NOT_FOUND, EIO},
	{ERROR_WRITE_FAULT, EIO},
	{ERROR_READ_FAULT, EIO},
	{ERROR_GEN_FAILURE, EIO},
	{ERROR_IO_DEVICE, EIO},
};

int errno_for(DWORD error)
{
	for (const error_number &e : error_numbers)
		if (e.error == error)
			return e.number;
	// The runtime's ranges: the remaining sharing and media errors are a
	// refusal, the remaining errors of a bad program image a format error.
	if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED)
		return EACCES;
	if (error >= ERROR_INVALID_STARTING_CODESEG && error <= ERROR_INFLOOP_IN_RELOC_CHAIN)
		return ENOEXEC;
	return EINVAL;
}

// Sets errno from the last error and returns false, for the calls below.
bool failed()
{
	errno = errno_for(GetLastError());
	return false;
}

HANDLE handle_of(djvu_file file)
{
	return reinterpret_cast<HANDLE>(file);
}

OVERLAPPED at_offset(file_offset offset)
{
	OVERLAPPED overlapped = {};
	overlapped.Offset = (DWORD)((uint64_t)offset & 0xFFFFFFFF);
	overlapped.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
	return overlapped;
}

// The standard streams as they were when the process started: the handle,
// or INVALID_HANDLE_VALUE for one that was not open, and whether it is a
// console window. A handle value that the starting program handed over but
// that names nothing here could later be given to the DjVu file, and a
// change line would land in it; taken as closed from the start, it is never
// written to.
struct standard_output {
	HANDLE handle = INVALID_HANDLE_VALUE;
	bool console = false;
};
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

// The C runtime's splitting of the command line into wide arguments; the
// import libraries export it without declaring it.
struct startup_info {
	int new_mode;
};
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expand_wildcards,
			      startup_info *info);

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

// The DjVu file open now, if any, and whether the last open was refused
// because the name is a folder: a window that waits for its key after a
// failure closes the one and points to the folder recipe for the other.
HANDLE open_handle = INVALID_HANDLE_VALUE;
bool folder_refused = false;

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

void start_process(int *argc, char ***argv)
{
	// A drive without a disk or a failing network share answers with an
	// error, never with a message box that would stall an unattended run.
	SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
	keep_standard_handle(STANDARD_OUTPUT, STD_OUTPUT_HANDLE);
	keep_standard_handle(STANDARD_ERROR, STD_ERROR_HANDLE);

	// The arguments as the C runtime splits them, with its quoting rules,
	// but from the UTF-16 command line, so that names in any script reach
	// the tool whatever the system's code page. Wildcards are not expanded:
	// the tool takes names as it is given them, as on other systems. The
	// arguments the runtime made from the code page are never used instead:
	// their best-fit letters ("naive" for "naïve") could name another file.
	int count;
	wchar_t **wide;
	wchar_t **environment;
	startup_info info = {0};
	if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || count < 0) {
		// The runtime fails here only when it has no memory left.
		errno = ENOMEM;
		fatal_error("Cannot read the command line");
	}

	// One block holds the list and every argument in UTF-8; it lives as
	// long as the process.
	size_t size = ((size_t)count + 1) * sizeof(char *);
	for (int i = 0; i < count; i++)
		size += (size_t)WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
	char **list = static_cast<char **>(malloc(size));
	if (list == nullptr)
		fatal_error("Cannot read the command line");
	char *text = reinterpret_cast<char *>(list + count + 1);
	char *end = reinterpret_cast<char *>(list) + size;
	for (int i = 0; i < count; i++) {
		list[i] = text;
		int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, (int)(end - text), nullptr, nullptr);
		if (length == 0) {
			errno = errno_for(GetLastError());
			fatal_error("Cannot read the command line");
		}
		text += length;
	}
	list[count] = nullptr;
	*argc = count;
	*argv = list;
}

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

namespace {

// Windows serialises every read and write on a synchronous handle, such as
// the walk's, so the helpers read through a second handle on the same file,
// opened for overlapped reads, which run at once. Each helper waits for its
// own reads on an event of its own: the handle is signalled by any read
// that ends. (A handle for each helper would do as well on Windows, but
// under Wine every open and close waits on its server, one after another.)
// When the helpers are stopped, the reads they have in flight are
// cancelled: on a share that has stopped answering, a read may never end,
// and the run must not wait for it when the walk is done.
HANDLE helper_handle = INVALID_HANDLE_VALUE;
HANDLE helper_threads[MAX_HELPERS];
HANDLE helper_events[MAX_HELPERS];
HANDLE helpers_stopped;
int helpers_started;
void (*helper_work)(int);

DWORD WINAPI run_helper(void *helper)
{
	helper_work((int)(intptr_t)helper);
	return 0;
}

} // namespace

int start_helpers(djvu_file file, int count, void (*work)(int helper))
{
	// The same file, whatever has become of its name meanwhile; read-only,
	// sharing as the walk's handle does, and without read-ahead, which
	// would fetch payloads the walk never reads.
	helper_handle = ReOpenFile(handle_of(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
				   FILE_FLAG_OVERLAPPED | FILE_FLAG_RANDOM_ACCESS);
	if (helper_handle == INVALID_HANDLE_VALUE)
		return 0;
	helpers_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	if (helpers_stopped == nullptr) {
		CloseHandle(helper_handle);
		helper_handle = INVALID_HANDLE_VALUE;
		return 0;
	}
	helper_work = work;
	for (; helpers_started < count && helpers_started < MAX_HELPERS; helpers_started++) {
		HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		if (event == nullptr)
			break;
		helper_events[helpers_started] = event;
		// A helper keeps a few hundred bytes on its stack.
		HANDLE thread = CreateThread(nullptr, 64 * 1024, run_helper, (void *)(intptr_t)helpers_started,
					     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
		if (thread == nullptr) {
			CloseHandle(event);
			break;
		}
		helper_threads[helpers_started] = thread;
	}
	if (helpers_started == 0) {
		CloseHandle(helpers_stopped);
		CloseHandle(helper_handle);
		helper_handle = INVALID_HANDLE_VALUE;
	}
	return helpers_started;
}

long helper_read_at(int helper, unsigned char *bytes, size_t count, file_offset offset)
{
	OVERLAPPED at = at_offset(offset);
	at.hEvent = helper_events[helper];
	DWORD got = 0;
	if (ReadFile(helper_handle, bytes, (DWORD)count, &got, &at))
		return (long)got;
	if (GetLastError() != ERROR_IO_PENDING)
		return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
	// The read ends, or the helpers are stopped; then it is cancelled, and
	// the wait below is for the cancellation, which a read that has just
	// ended beats.
	HANDLE ends[] = {at.hEvent, helpers_stopped};
	if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) != WAIT_OBJECT_0)
		CancelIoEx(helper_handle, &at);
	if (GetOverlappedResult(helper_handle, &at, &got, TRUE))
		return (long)got;
	return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void join_helpers()
{
	if (helpers_started > 0)
		SetEvent(helpers_stopped);
	for (int i = 0; i < helpers_started; i++) {
		WaitForSingleObject(helper_threads[i], INFINITE);
		CloseHandle(helper_threads[i]);
		CloseHandle(helper_events[i]);
	}
	if (helpers_started > 0)
		CloseHandle(helpers_stopped);
	helpers_started = 0;
	if (helper_handle != INVALID_HANDLE_VALUE)
		CloseHandle(helper_handle);
	helper_handle = INVALID_HANDLE_VALUE;
}

const char *error_text(int error)
{
	return strerror(error);
}

int64_t clock_microseconds()
{
	LARGE_INTEGER now, frequency;
	QueryPerformanceCounter(&now);
	QueryPerformanceFrequency(&frequency);
	return (int64_t)(now.QuadPart / frequency.QuadPart * 1000000 +
			 now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

bool close_file(djvu_file file)
{
	// Closing the handle releases its lock.
	open_handle = INVALID_HANDLE_VALUE;
	if (!CloseHandle(handle_of(file)))
		return failed();
	return true;
}

bool is_terminal(standard_stream stream)
{
	return standard_outputs[stream].console;
}

// Writes length bytes of text to out: as they are to a file or a pipe, as
// characters to a console.
static bool write_to(const standard_output &out, const char *text, size_t length)
{
	return out.console ? write_console(out.handle, text, length) : write_bytes(out.handle, text, length);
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

namespace {

// The status the run ends with, for a window closed while it waits.
UINT ending_status;

BOOL WINAPI end_now(DWORD)
{
	ExitProcess(ending_status);
}

// Whether the console was opened for this run alone, with a window on
// screen: Explorer opens one for a program it starts (a double click, a drop
// on its icon, "Send to"), which closes as soon as the run ends. A run in
// cmd, PowerShell, a terminal or a script shares the console of its shell,
// which stays; one whose standard streams are redirected writes to files or
// pipes, not to the window. A console whose window nobody can see would wait
// for a key that never comes: one hidden by the program that started the
// run, one on a window station without a screen (a scheduled task that runs
// whether or not anyone is logged on), or Wine's console on a Unix
// terminal, which has no window.
bool console_of_its_own(HANDLE input)
{
	DWORD mode, processes[2];
	if (!standard_outputs[STANDARD_OUTPUT].console || !standard_outputs[STANDARD_ERROR].console ||
	    !GetConsoleMode(input, &mode) || GetConsoleProcessList(processes, 2) != 1)
		return false;
	HWND window = GetConsoleWindow();
	// user32 is loaded only here, so that every other run goes without it.
	HMODULE user = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (window == nullptr || user == nullptr)
		return false;
	// Through a pointer to a function without arguments, which GCC takes as
	// meant to be cast to any function type.
	auto function = [user](const char *name) { return reinterpret_cast<void (*)()>(GetProcAddress(user, name)); };
	auto visible = reinterpret_cast<BOOL(WINAPI *)(HWND)>(function("IsWindowVisible"));
	auto station = reinterpret_cast<HWINSTA(WINAPI *)()>(function("GetProcessWindowStation"));
	auto information =
		reinterpret_cast<BOOL(WINAPI *)(HANDLE, int, void *, DWORD, DWORD *)>(function("GetUserObjectInformationW"));
	USEROBJECTFLAGS flags;
	DWORD size;
	return visible != nullptr && station != nullptr && information != nullptr && visible(window) &&
	       information(station(), UOI_FLAGS, &flags, sizeof flags, &size) && (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Waits for a key, other than one that only modifies others (Shift, Ctrl,
// Alt, the Windows keys, such as Alt+Tab to another window). Keys pressed
// during the run are not taken for the answer.
void wait_for_key(HANDLE input)
{
	FlushConsoleInputBuffer(input);
	INPUT_RECORD record;
	DWORD count;
	while (ReadConsoleInputW(input, &record, 1, &count)) {
		if (count != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
			continue;
		WORD key = record.Event.KeyEvent.wVirtualKeyCode;
		if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU && key != VK_LWIN && key != VK_RWIN)
			return;
	}
}

} // namespace

void end_process(int status)
{
	HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
	if (console_of_its_own(input)) {
		// Another run may want the file while this window waits.
		if (open_handle != INVALID_HANDLE_VALUE)
			CloseHandle(open_handle);
		open_handle = INVALID_HANDLE_VALUE;
		const char *pieces[2];
		size_t count = 0;
		if (status != 0 && folder_refused)
			pieces[count++] = "levelcap: For the files in a folder, see \"Over a folder\" in README.txt.\n";
		pieces[count++] = status == 0 ? "levelcap: Done. Press a key to close this window.\n"
					      : "levelcap: Failed. Press a key to close this window.\n";
		write_text(STANDARD_ERROR, pieces, count);
		// Ctrl+C, Ctrl+Break or closing the window ends the run with
		// its own status, as a key does.
		ending_status = (UINT)status;
		SetConsoleCtrlHandler(end_now, TRUE);
		wait_for_key(input);
	}
	exit(status);
}
