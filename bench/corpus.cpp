// Makes the benchmark's inputs: page images for DjVuLibre's encoders, and
// bundles and folders assembled directly from the pages they encoded (djvm
// takes minutes to bundle thousands of pages).
//
//   corpus text SEED FILE.pbm     a 300 dpi letter page of text-like glyphs
//   corpus photo SEED FILE.ppm    a 100 dpi background for the same page
//   corpus bundle PAGES SCALE OUT DICT PAGE...
//                                 a bundled document of PAGES pages taking
//                                 the encoded PAGE files in turn, all of which
//                                 include the shared dictionary DICT; every
//                                 chunk but INFO and INCL carries SCALE times
//                                 its payload (the encoded data, then zeros)
//   corpus merge OUT PAGE...      one page holding the chunks of every PAGE in
//                                 turn, the first INFO alone (a mask from one
//                                 encoder, a background from another)
//   corpus copies COUNT FOLDER PAGE...
//                                 COUNT one-page files taking PAGE in turn
//
// The directory chunk of a bundle compresses its second part with BZZ; the
// bzz tool of DjVuLibre does that.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::string;

[[noreturn]] void die(const std::string &message)
{
	fprintf(stderr, "corpus: %s\n", message.c_str());
	exit(1);
}

Bytes read_all(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		die("cannot read " + path);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::string &path, const Bytes &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
	if (!out.flush())
		die("cannot write " + path);
}

uint32_t get_be32(const Bytes &b, size_t at)
{
	if (at + 4 > b.size())
		die("truncated chunk");
	return (uint32_t)(unsigned char)b[at] << 24 | (uint32_t)(unsigned char)b[at + 1] << 16 |
	       (uint32_t)(unsigned char)b[at + 2] << 8 | (unsigned char)b[at + 3];
}

Bytes be(uint32_t value, int bytes)
{
	Bytes b;
	for (int i = bytes - 1; i >= 0; i--)
		b += (char)(value >> (8 * i));
	return b;
}

Bytes chunk(const Bytes &identifier, const Bytes &data)
{
	Bytes b = identifier + be((uint32_t)data.size(), 4) + data;
	if (data.size() % 2 != 0)
		b += '\0';
	return b;
}

struct Chunk {
	Bytes identifier;
	Bytes data;
};

// The chunks inside the one FORM of an encoded file (some encoders write
// the "AT&T" marker in front, some do not).
std::vector<Chunk> form_chunks(const Bytes &file, Bytes *form_type)
{
	size_t form = file.compare(0, 4, "AT&T") == 0 ? 4 : 0;
	if (file.compare(form, 4, "FORM") != 0)
		die("not a single-form DjVu file");
	size_t end = form + 8 + get_be32(file, form + 4);
	*form_type = file.substr(form + 8, 4);
	std::vector<Chunk> chunks;
	for (size_t pos = form + 12; pos + 8 <= end;) {
		uint32_t size = get_be32(file, pos + 4);
		chunks.push_back({file.substr(pos, 4), file.substr(pos + 8, size)});
		pos += 8 + size + (size & 1);
	}
	return chunks;
}

// A FORM of the file's type holding its chunks, the payloads scaled.
Bytes scaled_form(const Bytes &file, int scale)
{
	Bytes type;
	Bytes content;
	for (const Chunk &c : form_chunks(file, &type)) {
		Bytes data = c.data;
		if (c.identifier != "INFO" && c.identifier != "INCL")
			data.resize(data.size() * (size_t)scale, '\0');
		content += chunk(c.identifier, data);
	}
	return chunk("FORM", type + content);
}

Bytes bzz(const Bytes &plain)
{
	char in[] = "/tmp/corpus-dirm-XXXXXX";
	int fd = mkstemp(in);
	if (fd < 0)
		die("mkstemp failed");
	close(fd);
	std::string out = std::string(in) + ".bzz";
	write_all(in, plain);
	if (system(("bzz -e '" + std::string(in) + "' '" + out + "'").c_str()) != 0)
		die("bzz failed");
	Bytes packed = read_all(out);
	remove(in);
	remove(out.c_str());
	return packed;
}

// The directory: version 1 with the bundled bit, the count, each
// component's offset; then, compressed, each size (24 bits), each flag byte
// (1 a page, 0 an included file) and each identifier.
Bytes directory(const std::vector<Bytes> &ids, const std::vector<Bytes> &forms,
		const std::vector<bool> &is_page, const std::vector<uint32_t> &offsets)
{
	Bytes head = be(0x81, 1) + be((uint32_t)ids.size(), 2);
	for (uint32_t offset : offsets)
		head += be(offset, 4);
	Bytes plain;
	for (const Bytes &f : forms)
		plain += be((uint32_t)f.size(), 3);
	for (bool page : is_page)
		plain += (char)(page ? 1 : 0);
	for (const Bytes &id : ids)
		plain += id + '\0';
	return head + bzz(plain);
}

void make_bundle(int pages, int scale, const std::string &out, const std::string &dict_path,
		 const std::vector<std::string> &page_paths)
{
	std::vector<Bytes> ids;
	std::vector<Bytes> forms;
	std::vector<bool> is_page;
	std::string dict_id = dict_path.substr(dict_path.find_last_of('/') + 1);
	ids.push_back(dict_id);
	forms.push_back(scaled_form(read_all(dict_path), scale));
	is_page.push_back(false);
	std::vector<Bytes> encoded;
	for (const std::string &p : page_paths)
		encoded.push_back(scaled_form(read_all(p), scale));
	for (int i = 0; i < pages; i++) {
		char id[32];
		snprintf(id, sizeof id, "p%04d.djvu", i + 1);
		ids.push_back(id);
		forms.push_back(encoded[(size_t)i % encoded.size()]);
		is_page.push_back(true);
	}

	// The directory's size does not depend on the offsets it holds, so a
	// first pass with zeros places every component.
	std::vector<uint32_t> offsets(ids.size(), 0);
	size_t dirm = chunk("DIRM", directory(ids, forms, is_page, offsets)).size();
	uint64_t pos = 4 + 12 + dirm;
	for (size_t i = 0; i < forms.size(); i++) {
		pos += pos & 1;
		if (pos > UINT32_MAX)
			die("bundle too large");
		offsets[i] = (uint32_t)pos;
		pos += forms[i].size();
	}
	Bytes content = "DJVM" + chunk("DIRM", directory(ids, forms, is_page, offsets));
	for (const Bytes &f : forms) {
		if (content.size() % 2 != 0)
			content += '\0';
		content += f;
	}
	write_all(out, "AT&T" + chunk("FORM", content));
}

// Text-like glyphs: a few dozen shapes repeated in lines, the way a scanned
// page repeats its letters, so that encoders find a dictionary's worth.
void make_text(unsigned seed, const std::string &out)
{
	const int width = 2544, height = 3300, row_bytes = width / 8;
	std::mt19937 random(seed);
	// Each glyph is a stem with a few bars across it, one connected shape.
	std::vector<std::vector<uint32_t>> glyphs(60, std::vector<uint32_t>(28));
	for (auto &g : glyphs) {
		int stem = 4 + (int)(random() % 12);
		for (int y = 4; y < 24; y++)
			g[(size_t)y] = 3u << stem;
		for (int bar = 0; bar < 3; bar++) {
			int y = 4 + (int)(random() % 19);
			int from = 2 + (int)(random() % 8), to = 12 + (int)(random() % 8);
			for (int x = from; x <= to; x++)
				g[(size_t)y] |= 1u << x, g[(size_t)y + 1] |= 1u << x;
		}
	}
	Bytes image((size_t)row_bytes * height, '\0');
	for (int top = 200; top + 28 < height - 200; top += 40) {
		for (int left = 200; left + 24 < width - 200;) {
			int word = 2 + (int)(random() % 8);
			for (int i = 0; i < word && left + 24 < width - 200; i++, left += 24) {
				const auto &g = glyphs[random() % glyphs.size()];
				for (int y = 0; y < 28; y++)
					for (int x = 0; x < 24; x++)
						if (g[(size_t)y] >> x & 1)
							image[(size_t)(top + y) * row_bytes + (size_t)(left + x) / 8] |=
								(char)(0x80 >> ((left + x) % 8));
			}
			left += 24;
		}
	}
	write_all(out, "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + image);
}

void make_photo(unsigned seed, const std::string &out)
{
	const int width = 848, height = 1100;
	std::mt19937 random(seed);
	Bytes image;
	image.reserve((size_t)width * height * 3);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			int grain = (int)(random() % 24);
			image += (char)(200 + (x * 40 / width) - grain / 2);
			image += (char)(190 + (y * 40 / height) - grain / 2);
			image += (char)(170 + grain);
		}
	write_all(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + image);
}

void merge_pages(const std::string &out, const std::vector<std::string> &page_paths)
{
	Bytes content = "DJVU";
	bool have_info = false;
	for (const std::string &p : page_paths) {
		Bytes type;
		for (const Chunk &c : form_chunks(read_all(p), &type)) {
			if (c.identifier == "INFO" && have_info)
				continue;
			have_info = have_info || c.identifier == "INFO";
			content += chunk(c.identifier, c.data);
		}
	}
	write_all(out, "AT&T" + chunk("FORM", content));
}

void make_copies(int count, const std::string &folder, const std::vector<std::string> &page_paths)
{
	std::vector<Bytes> pages;
	for (const std::string &p : page_paths)
		pages.push_back(read_all(p));
	for (int i = 0; i < count; i++) {
		char name[32];
		snprintf(name, sizeof name, "/%05d.djvu", i + 1);
		write_all(folder + name, pages[(size_t)i % pages.size()]);
	}
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	if (args.size() == 3 && args[0] == "text")
		make_text((unsigned)atoi(args[1].c_str()), args[2]);
	else if (args.size() == 3 && args[0] == "photo")
		make_photo((unsigned)atoi(args[1].c_str()), args[2]);
	else if (args.size() >= 6 && args[0] == "bundle")
		make_bundle(atoi(args[1].c_str()), atoi(args[2].c_str()), args[3], args[4],
			    std::vector<std::string>(args.begin() + 5, args.end()));
	else if (args.size() >= 3 && args[0] == "merge")
		merge_pages(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
	else if (args.size() >= 4 && args[0] == "copies")
		make_copies(atoi(args[1].c_str()), args[2],
			    std::vector<std::string>(args.begin() + 3, args.end()));
	else
		die("usage: see the comment at the top of corpus.cpp");
	return 0;
}
