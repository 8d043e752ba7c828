// Shared state of the tool and its guarded access to file bytes.
#ifndef LEVELCAP_H
#define LEVELCAP_H

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Exit status of the usage text and of every fatal error.
constexpr int EXIT_FATAL = 10;

// The version every page is lowered to at most; set by --version=.
extern int32_t target_version;
// The argument naming the file being edited, or nullptr between files.
extern const char *current_file_name;

// Writes "levelcap: MESSAGE[: FILE][: : ERRNO TEXT\n]\n" to standard error
// and ends the process with EXIT_FATAL.
[[noreturn]] void fatal_error(const char *message);

// Each reads or writes at an absolute offset from the start of the file and
// ends the process through fatal_error when the file refuses. Writes reach
// the file before they return. write_le16 writes the low byte of value at
// offset and the next byte after it.
int read_byte(FILE *file, off_t offset);
void write_byte(FILE *file, off_t offset, int value);
void write_le16(FILE *file, off_t offset, int value);
uint32_t read_be32(FILE *file, off_t offset);
// Drops the bytes of file that reads keep at hand; called before the file is
// closed, so that a file opened later, even at the same address, is read
// afresh.
void forget_file(FILE *file);

#endif
