// Builders for DjVu files written byte by byte, and small file helpers.
#ifndef FIXTURE_H
#define FIXTURE_H

#include <cstdint>
#include <initializer_list>
#include <string>

// File contents as raw bytes; std::string compares and prints whole.
using Bytes = std::string;

Bytes be32(uint32_t value);
// Bytes written as pairs of hexadecimal digits, "89504e47".
Bytes hex(const char *digits);
Bytes marker(); // "AT&T"
// A chunk: identifier, big-endian size, data, and a pad byte after odd data
// (right wherever the chunk begins at an even offset).
Bytes chunk(const char *identifier, const Bytes &data);
// A chunk whose size field says size, whatever the data that follows.
Bytes chunk_sized(const char *identifier, uint32_t size, const Bytes &data);
Bytes form(const char *type, std::initializer_list<Bytes> items);
// The data of a page's INFO chunk: 100 x 50 pixels, version bytes low and
// high at data bytes 4 and 5, 300 dpi, gamma 2.2, no rotation.
Bytes info_data(int low, int high);
Bytes info(int low, int high);
// "AT&T", then one DJVU form holding INFO (version bytes at 28 and 29).
Bytes page(int low, int high);
// n forms of type DJVU, each holding the next, the innermost holding INFO.
Bytes nested_pages(int n, int low, int high);

// Paths in a fresh temporary folder, removed when the test program ends.
// make_file writes a file there and returns its path.
std::string temp_path(const std::string &name);
void write_file(const std::string &path, const Bytes &contents);
std::string make_file(const std::string &name, const Bytes &contents);
Bytes read_file(const std::string &path);

// Whether two files hold the same bytes and have the same length; holes of
// sparse files are not read, so files of gigabytes compare in no time.
bool same_contents(const std::string &a, const std::string &b);
// The first difference between two folders, with everything in them: a name
// found in one alone, a file against a folder, or files that differ; empty
// when there is none.
std::string folder_difference(const std::string &a, const std::string &b);

#endif
