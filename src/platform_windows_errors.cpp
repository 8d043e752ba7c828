// How Windows failures read in a report. A failing call leaves its reason in
// GetLastError(); it is turned into the errno number the C runtime gives the
// same failure, so that strerror prints the runtime's text and the report
// reads as it does on other systems.
#include "platform_windows.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

namespace windows {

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

} // namespace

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

bool failed()
{
	errno = errno_for(GetLastError());
	return false;
}

} // namespace windows

// The runtime's own text, for the number errno_for gave.
const char *error_text(int error)
{
	return strerror(error);
}
