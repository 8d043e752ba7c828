// What the Windows files of platform.h share among themselves, and nothing
// else includes: the turning of Windows failures into errno numbers
// (platform_windows_errors.cpp), the standard streams as the process found
// them (platform_windows_streams.cpp), and the DjVu file open now
// (platform_windows_files.cpp), which the process closes before a window
// waits for its key (platform_windows_process.cpp).
#ifndef PLATFORM_WINDOWS_H
#define PLATFORM_WINDOWS_H

#include "platform.h"

#include <cstdint>

#include <windows.h>

namespace windows {

// The errno number the C runtime gives the Windows failure error.
int errno_for(DWORD error);
// Sets errno from the last error and returns false, for the calls that fail.
bool failed();

inline HANDLE handle_of(djvu_file file)
{
	return reinterpret_cast<HANDLE>(file);
}

// A synchronous handle reads and writes at the offset an OVERLAPPED carries.
inline OVERLAPPED at_offset(file_offset offset)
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
extern standard_output standard_outputs[3];
// Takes the standard handle which as stream, if it names something.
void keep_standard_handle(standard_stream stream, DWORD which);

// The DjVu file open now, if any, and whether the last open was refused
// because the name is a folder: a window that waits for its key after a
// failure closes the one and points to the folder recipe for the other.
extern HANDLE open_handle;
extern bool folder_refused;

} // namespace windows

#endif
