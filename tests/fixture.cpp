#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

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
