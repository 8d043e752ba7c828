// The process on Windows: its arguments taken from the UTF-16 command line,
// and its end, which in a console window opened for this run alone says
// whether the run is done or failed and waits for a key.
#include "platform_windows.h"

#include "levelcap.h"

#include <cerrno>
#include <cstdlib>

#include <windows.h>

using namespace windows;

namespace {

// The C runtime's splitting of the command line into wide arguments; the
// import libraries export it without declaring it.
struct startup_info {
	int new_mode;
};
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expand_wildcards,
			      startup_info *info);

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
