#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

Bytes be32(uint32_t value)
{
	Bytes b(4, '\0');
	for (int i = 0; i < 4; i++)
		b[i] = (char)(value >> (24 - 8 * i));
	return b;
}

Bytes hex(const char *digits)
{
	Bytes b;
	for (; digits[0] != '\0' && digits[1] != '\0'; digits += 2)
		b += (char)std::stoi(std::string(digits, 2), nullptr, 16);
	return b;
}

Bytes marker()
{
	return "AT&T";
}

Bytes chunk_sized(const char *identifier, uint32_t size, const Bytes &data)
{
	return Bytes(identifier, 4) + be32(size) + data;
}

Bytes chunk(const char *identifier, const Bytes &data)
{
	Bytes b = chunk_sized(identifier, (uint32_t)data.size(), data);
	if (data.size() % 2 != 0)
		b += '\0';
	return b;
}

Bytes form(const char *type, std::initializer_list<Bytes> items)
{
	Bytes content(type, 4);
	for (const Bytes &item : items)
		content += item;
	return chunk("FORM", content);
}

Bytes info_data(int low, int high)
{
	return Bytes{0, 100, 0, 50, (char)low, (char)high, 44, 1, 22, 0};
}

Bytes info(int low, int high)
{
	return chunk("INFO", info_data(low, high));
}

Bytes page(int low, int high)
{
	return marker() + form("DJVU", {info(low, high)});
}

Bytes nested_pages(int n, int low, int high)
{
	// Each level is a 12-byte header in front of the next: FORM, its size
	// (the type and everything inside), DJVU.
	const Bytes innermost = info(low, high);
	Bytes b = marker();
	b.reserve(4 + 12 * (size_t)n + innermost.size());
	for (int level = 0; level < n; level++)
		b += "FORM" + be32((uint32_t)(12 * (n - level - 1) + innermost.size() + 4)) + "DJVU";
	return b + innermost;
}

static std::string temp_folder()
{
	static std::string folder;
	if (folder.empty()) {
		const char *base = getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/levelcap-test-XXXXXX";
		if (mkdtemp(pattern.data()) == nullptr)
			throw std::runtime_error("mkdtemp failed");
		folder = pattern;
		// Only the process that made the folder removes it: death-test
		// children and spawned tools share it.
		static pid_t owner = getpid();
		atexit([] {
			if (getpid() == owner)
				std::filesystem::remove_all(folder);
		});
	}
	return folder;
}

std::string temp_path(const std::string &name)
{
	return temp_folder() + "/" + name;
}

void write_file(const std::string &path, const Bytes &contents)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(contents.data(), (std::streamsize)contents.size());
	if (!out.flush())
		throw std::runtime_error("cannot write " + path);
}

std::string make_file(const std::string &name, const Bytes &contents)
{
	std::string path = temp_path(name);
	write_file(path, contents);
	return path;
}

Bytes read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Whether the bytes of file a at its data regions equal those of b; holes
// read as zeros in both, so they need no reading.
bool data_regions_match(int a, int b)
{
	off_t end = lseek(a, 0, SEEK_END);
	std::vector<char> ba(1 << 16), bb(1 << 16);
	for (off_t pos = lseek(a, 0, SEEK_DATA); pos >= 0 && pos < end; pos = lseek(a, pos, SEEK_DATA)) {
		off_t hole = lseek(a, pos, SEEK_HOLE);
		for (; pos < hole; pos += (off_t)ba.size()) {
			size_t n = (size_t)std::min<off_t>((off_t)ba.size(), hole - pos);
			if (pread(a, ba.data(), n, pos) != (ssize_t)n || pread(b, bb.data(), n, pos) != (ssize_t)n ||
			    !std::equal(ba.begin(), ba.begin() + (long)n, bb.begin()))
				return false;
		}
		pos = hole;
	}
	return true;
}

std::set<std::string> names_in(const std::string &folder)
{
	std::set<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		names.insert(entry.path().filename());
	return names;
}

} // namespace

bool same_contents(const std::string &a, const std::string &b)
{
	int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
	bool same = fa >= 0 && fb >= 0 && lseek(fa, 0, SEEK_END) == lseek(fb, 0, SEEK_END) &&
		    data_regions_match(fa, fb) && data_regions_match(fb, fa);
	close(fa);
	close(fb);
	return same;
}

std::string folder_difference(const std::string &a, const std::string &b)
{
	std::set<std::string> in_a = names_in(a), in_b = names_in(b);
	for (const std::string &name : in_a)
		if (in_b.count(name) == 0)
			return "only in " + a + ": " + name;
	for (const std::string &name : in_b)
		if (in_a.count(name) == 0)
			return "only in " + b + ": " + name;
	for (const std::string &name : in_a) {
		std::string pa = a + "/" + name, pb = b + "/" + name;
		bool folder_a = std::filesystem::is_directory(pa), folder_b = std::filesystem::is_directory(pb);
		if (folder_a != folder_b)
			return pa + " and " + pb + " are not both folders";
		if (!folder_a && !same_contents(pa, pb))
			return pa + " and " + pb + " differ";
		std::string difference = folder_a ? folder_difference(pa, pb) : "";
		if (!difference.empty())
			return difference;
	}
	return "";
}
