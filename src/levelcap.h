// Shared state of the tool and its guarded access to DjVu files.
#ifndef LEVELCAP_H
#define LEVELCAP_H

#include "platform.h"

#include <cstddef>
#include <cstdint>

// Exit status of the usage text and of every fatal error.
constexpr int EXIT_FATAL = 10;

// The version every page is lowered to at most; set by --version=.
extern int32_t target_version;
// The argument naming the file being edited. --version= clears it, so that
// the report of a refused target names no file.
extern const char *current_file_name;

// Writes "levelcap: MESSAGE[: FILE][: : ERRNO TEXT\n]\n" to standard error
// and ends the process with EXIT_FATAL.
[[noreturn]] void fatal_error(const char *message);

// Each of these succeeds or ends the process through fatal_error, so that
// callers never test for failure. open_djvu_file opens an existing file for
// reading and writing and holds a lock on it until close_djvu_file;
// djvu_file_length measures it.
djvu_file open_djvu_file(const char *name);
file_offset djvu_file_length(djvu_file file);
void close_djvu_file(djvu_file file);

// How many bytes a read takes at a time (see report.cpp).
constexpr size_t WINDOW_SIZE = 64;

// The big-endian 32-bit word at bytes.
inline uint32_t be32(const unsigned char *bytes)
{
	return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

// Each reads or writes at an absolute offset from the start of the file.
// Writes reach the file before they return. write_le16 writes the low byte
// of value at offset and the next byte after it.
int read_byte(djvu_file file, file_offset offset);
void write_byte(djvu_file file, file_offset offset, int value);
void write_le16(djvu_file file, file_offset offset, int value);
uint32_t read_be32(djvu_file file, file_offset offset);

#endif
