// What the tool asks of the operating system. platform_posix.cpp, the
// platform_windows_*.cpp files and platform_wasm.cpp (a browser's page) each
// define all of it; nothing else in the tool calls the system directly, so
// the walk, the entry and the report read the same on every platform.
//
// Every call that can fail returns false (or -1) with errno set to the C
// runtime's number for the failure, so that the report carries the
// runtime's own text for it.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>

// A file open for reading and writing: a descriptor on POSIX systems, a
// handle on Windows.
using djvu_file = intptr_t;
// An absolute position in a file, from its first byte; 64 bits everywhere.
using file_offset = int64_t;

// Readies the process before the first argument is looked at: a write to a
// pipe whose reader has gone fails instead of ending the process. Where the
// system holds the command line in another form (Windows holds it in UTF-16),
// argc and argv are replaced by the same arguments in UTF-8.
void start_process(int *argc, char ***argv);
// Ends the process with status, as exit does. Where the system opened a
// console window for this run alone, which closes as the run ends (Windows,
// for a program started from Explorer: a double click, files dropped on its
// icon, "Send to"), the run first says there whether it is done or failed
// and waits for a key, so that its lines can be read. Everywhere else it
// adds nothing.
[[noreturn]] void end_process(int status);

// Opens the existing file name, UTF-8, for reading and writing, neither
// creating nor truncating it, on a number or handle that no standard stream
// has.
bool open_file(const char *name, djvu_file *file);
// Takes an exclusive advisory lock on the file, held until close_file.
// Returns false only when another program holds it and wait is false; with
// wait set, it waits for as long as the other holds it. Where the file system
// has no locks, the file counts as locked.
bool lock_file(djvu_file file, bool wait);
// The length of the file in bytes.
bool file_length(djvu_file file, file_offset *length);
// Reads up to count bytes at offset into bytes; returns how many it read,
// fewer only at the end of the file, or -1.
long read_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset);
// Reads as read_at does, but only bytes the system holds in memory, without
// waiting for a disk or a network: returns how many it read, which may be
// fewer than count where only the first of them are held; -1 with errno
// EAGAIN where the first would have to be fetched; or -1 with another errno
// where the system or the file's file system cannot tell (a kernel or a C
// library without the call, FUSE file systems such as sshfs, tmpfs; Windows
// and the page always, with ENOSYS).
long read_cached_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset);
// Writes count bytes at offset, all of them.
bool write_at(djvu_file file, const unsigned char *bytes, size_t count, file_offset offset);
// Closes the file, releasing its lock; false when the system reports that
// written bytes may not have reached it.
bool close_file(djvu_file file);

// Helpers that read the file beside the walk (prefetch.cpp): enough reads in
// flight to keep a network client's requests busy over a round trip of
// milliseconds, chosen by measurement on real clients and an emulated share
// (bench/README.md). start_helpers runs work(0) to work(count - 1), count at
// most MAX_HELPERS, each on a thread of its own, and returns how many it
// started. Helpers read the file with helper_read_at, as read_at reads, at
// the same time as one another and the walk. join_helpers, called once the
// helpers have been told to stop, cancels the reads they have in flight
// where the system can (Windows; elsewhere they run to their end) and waits
// until every helper started has returned.
constexpr int MAX_HELPERS = 64;
int start_helpers(djvu_file file, int count, void (*work)(int helper));
long helper_read_at(int helper, unsigned char *bytes, size_t count, file_offset offset);
void join_helpers();

// Microseconds since some fixed moment, never going back.
int64_t clock_microseconds();

// The text that a report gives for the C runtime's error number: strerror's,
// except in the page, whose C library words some errors otherwise than
// Linux does.
const char *error_text(int error);

// The standard streams that the tool writes to.
enum standard_stream { STANDARD_OUTPUT = 1, STANDARD_ERROR = 2 };
constexpr size_t MAX_TEXT_PIECES = 16;
// Whether stream is a terminal (a console on Windows): a person watching.
bool is_terminal(standard_stream stream);
// Writes the pieces of UTF-8 text, at most MAX_TEXT_PIECES, in order, to
// stream in one piece of output, so that lines of runs sharing a pipe never
// mix: the bytes as they are to a file or a pipe, as readable characters to
// a console window. A stream that is full for now (a non-blocking pipe whose
// reader is slow) is waited for.
bool write_text(standard_stream stream, const char *const *pieces, size_t count);

#endif
