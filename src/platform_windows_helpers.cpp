// The helpers that read ahead on a slow file, on Windows: threads reading
// through a handle of their own, and the clock that times the walk's reads
// to tell a slow file.
#include "platform_windows.h"

#include <cstdint>

#include <windows.h>

using namespace windows;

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

int64_t clock_microseconds()
{
	LARGE_INTEGER now, frequency;
	QueryPerformanceCounter(&now);
	QueryPerformanceFrequency(&frequency);
	return (int64_t)(now.QuadPart / frequency.QuadPart * 1000000 +
			 now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}
