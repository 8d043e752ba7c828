// The shared cases (cases.h).
#include "cases.h"

#include "walk.h"

#include <fstream>
#include <string>

const char usage[] = "Usage: levelcap [--version=<n>] ...djvufiles...\n"
		     "Reduce the version of djvufiles to <n> at most.\n"
		     "The default version is 22\n";
const char refused[] = "levelcap: Version argument should be greater than 18.\n";

// Common files that are not DjVu, each small but whole. The walk reads their
// first bytes as a chunk header; the notes in the table say where that leads.
const Bytes png = hex("89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55"
		      "0000000a4944415478da6368000000820081da45083b0000000049454e44ae426082");
const Bytes pdf = "%PDF-1.4\n"
		  "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
		  "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
		  "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>\nendobj\n"
		  "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
		  "0000000115 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n184\n%%EOF\n";
const Bytes zip = hex("504b0304140000000000000021507a7a6fed03000000030000000600000068692e74787468690a"
		      "504b01021403140000000000000021507a7a6fed0300000003000000060000000000000000000000"
		      "a4010000000068692e747874504b0506000000000100010034000000270000000000");
const Bytes empty_zip = hex("504b0506000000000000000000000000000000000000");
const Bytes jpeg = hex("ffd8ffe000104a46494600010100000100010000ffdb0043000101010101010101010101010101"
		       "0101010101010101010101010101010101010101010101010101010101010101010101010101"
		       "01010101010101010101ffc0000b080001000101011100ffc4001400010000000000000000000000"
		       "0000000000ffc40014100100000000000000000000000000000000ffda0008010100003f0000ffd9");
const Bytes aiff = hex("464f524d0000003241494646434f4d4d000000120001000000040008400cfa0000000000000053"
		       "534e440000000c0000000000000000002000e0");
const Bytes wave = hex("524946462800000057415645666d74201000000001000100401f0000401f0000010008006461"
		       "74610400000080a08060");
const Bytes deep = nested_pages(100000, 25, 0);

// A bundle of more pages than the tool keeps to lower at the end of a file
// (65,536), so that it lowers them in two passes, and the change lines its
// lowering to 22 prints.
static Bytes bundle_of_pages(int pages, int low)
{
	Bytes content = "DJVM";
	for (int i = 0; i < pages; i++)
		content += form("DJVU", {info(low, 0)});
	return marker() + chunk("FORM", content);
}
static std::string change_lines(int pages, int low)
{
	std::string lines;
	for (int i = 0; i < pages; i++)
		lines += "book.djvu: converting version " + std::to_string(low) + " to 22\n";
	return lines;
}
const std::string many_lines = change_lines(70000, 25);

const std::vector<CliCase> cli_cases = {
	{"no arguments: the usage text", {}, {}, 10, "", usage, {}},
	{"an option alone", {"--version=20"}, {}, 0, "", "", {}},
	{"an option applies to the files after it",
	 {"a.djvu", "--version=20", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0)}},
	 0,
	 "a.djvu: converting version 25 to 22\nb.djvu: converting version 25 to 20\n",
	 "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}},
	{"the lowest accepted target", {"--version=19", "p.djvu"}, {{"p.djvu", page(25, 0)}}, 0,
	 "p.djvu: converting version 25 to 19\n", "", {{"p.djvu", page(19, 0)}}},
	{"white space, a plus sign and trailing characters around the number",
	 {"--version= 30", "a.djvu", "--version=+31", "b.djvu", "--version=32x", "c.djvu",
	  "--version=\t\n33", "d.djvu"},
	 {{"a.djvu", page(40, 0)}, {"b.djvu", page(40, 0)}, {"c.djvu", page(40, 0)},
	  {"d.djvu", page(40, 0)}},
	 0,
	 "a.djvu: converting version 40 to 30\nb.djvu: converting version 40 to 31\n"
	 "c.djvu: converting version 40 to 32\nd.djvu: converting version 40 to 33\n",
	 "",
	 {{"a.djvu", page(30, 0)}, {"b.djvu", page(31, 0)}, {"c.djvu", page(32, 0)},
	  {"d.djvu", page(33, 0)}}},
	{"a target past 32 bits saturates instead of wrapping to 22",
	 {"--version=4294967318", "p.djvu", "--version=99999999999999999999", "p.djvu"},
	 {{"p.djvu", page(25, 0)}}, 0, "", "", {{"p.djvu", page(25, 0)}}},
	{"an empty number is refused", {"--version="}, {}, 10, "", refused, {}},
	{"a number without digits is refused", {"--version=abc"}, {}, 10, "", refused, {}},
	{"a negative target is refused", {"--version=-20"}, {}, 10, "", refused, {}},
	{"a huge negative target is refused", {"--version=-4294967318"}, {}, 10, "", refused, {}},
	{"18 is refused", {"--version=18"}, {}, 10, "", refused, {}},
	{"a refused target stops the run and names no file",
	 {"a.djvu", "--version=17", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0)}},
	 10,
	 "a.djvu: converting version 25 to 22\n",
	 refused,
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}},
	{"the option without = is a file name", {"--version"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: --version: : No such file or directory\n\n", {}},
	{"the option is compared case-sensitively", {"--VERSION=30"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: --VERSION=30: : No such file or directory\n\n", {}},
	{"a missing file", {"missing.djvu"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: missing.djvu: : No such file or directory\n\n", {}},
	{"a file name beginning with a dash", {"-p.djvu"}, {{"-p.djvu", page(25, 0)}}, 0,
	 "-p.djvu: converting version 25 to 22\n", "", {{"-p.djvu", page(22, 0)}}},
	{"an empty file is passed over", {"empty.djvu", "p.djvu"},
	 {{"empty.djvu", ""}, {"p.djvu", page(25, 0)}}, 0, "p.djvu: converting version 25 to 22\n", "",
	 {{"empty.djvu", ""}, {"p.djvu", page(22, 0)}}},
	{"a second pass over the same file changes nothing", {"p.djvu", "p.djvu"},
	 {{"p.djvu", page(25, 0)}}, 0, "p.djvu: converting version 25 to 22\n", "",
	 {{"p.djvu", page(22, 0)}}},
	{"a failure stops the run before the next file", {"bad.djvu", "p.djvu"},
	 {{"bad.djvu", "A"}, {"p.djvu", page(25, 0)}}, 10, "",
	 "levelcap: Premature end of file: bad.djvu\n", {{"bad.djvu", "A"}, {"p.djvu", page(25, 0)}}},
	{"rewrites before a failure stay, and the report names the file", {"p.djvu"},
	 {{"p.djvu", page(25, 0) + "AT"}}, 10, "p.djvu: converting version 25 to 22\n",
	 "levelcap: Premature end of file: p.djvu\n", {{"p.djvu", page(22, 0) + "AT"}}},
	{"a file that is not DjVu at all", {"notes.txt"},
	 {{"notes.txt", "Plain text, not a DjVu file.\n"}}, 0, "", "",
	 {{"notes.txt", "Plain text, not a DjVu file.\n"}}},
	{"a PNG image: \\x89PNG with a size of 218,765,834 runs past its end", {"image.png"},
	 {{"image.png", png}}, 0, "", "", {{"image.png", png}}},
	{"a PDF document: %PDF with the size \"-1.4\" runs past its end", {"document.pdf"},
	 {{"document.pdf", pdf}}, 0, "", "", {{"document.pdf", pdf}}},
	{"a ZIP archive: PK\\3\\4 with the size 0x14000000 runs past its end", {"archive.zip"},
	 {{"archive.zip", zip}}, 0, "", "", {{"archive.zip", zip}}},
	{"an empty ZIP archive: PK\\5\\6 and a chunk of zeros are empty, the header at 16 is cut short",
	 {"empty.zip"}, {{"empty.zip", empty_zip}}, 10, "", "levelcap: Premature end of file: empty.zip\n",
	 {{"empty.zip", empty_zip}}},
	{"a JPEG image: a size of 1,067,590 runs past its end", {"photo.jpg"}, {{"photo.jpg", jpeg}}, 0,
	 "", "", {{"photo.jpg", jpeg}}},
	{"an AIFF sound: a FORM of another type is stepped over whole", {"sound.aiff"},
	 {{"sound.aiff", aiff}}, 0, "", "", {{"sound.aiff", aiff}}},
	{"a RIFF WAVE sound: its little-endian size read big-endian runs past its end", {"sound.wav"},
	 {{"sound.wav", wave}}, 0, "", "", {{"sound.wav", wave}}},
	{"100,000 nested forms end the run before any rewrite", {"deep.djvu"}, {{"deep.djvu", deep}}, 10,
	 "", "levelcap: Forms nested too deeply: deep.djvu\n", {{"deep.djvu", deep}}},
	{"file names in Cyrillic, CJK, Greek and with accents open, and lines carry them as given",
	 {"Книга первая.djvu", "書籍 一.djvu", "Βιβλίο δεύτερο.djvu", "naïve ü.djvu"},
	 {{"Книга первая.djvu", page(25, 0)}, {"書籍 一.djvu", page(24, 0)}, {"Βιβλίο δεύτερο.djvu", page(26, 0)},
	  {"naïve ü.djvu", page(30, 0xFF)}},
	 0,
	 "Книга первая.djvu: converting version 25 to 22\n書籍 一.djvu: converting version 24 to 22\n"
	 "Βιβλίο δεύτερο.djvu: converting version 26 to 22\nnaïve ü.djvu: converting version 30 to 22\n",
	 "",
	 {{"Книга первая.djvu", page(22, 0)}, {"書籍 一.djvu", page(22, 0)}, {"Βιβλίο δεύτερο.djvu", page(22, 0)},
	  {"naïve ü.djvu", page(22, 0)}}},
	{"a report names a file in any script", {"書籍 二.djvu", "Κακό.djvu"},
	 {{"書籍 二.djvu", page(25, 0)}, {"Κακό.djvu", "AT"}}, 10, "書籍 二.djvu: converting version 25 to 22\n",
	 "levelcap: Premature end of file: Κακό.djvu\n", {{"書籍 二.djvu", page(22, 0)}, {"Κακό.djvu", "AT"}}},
	{"a missing file named in Cyrillic", {"Нет такой.djvu"}, {}, 10, "",
	 "levelcap: Cannot open djvu file.: Нет такой.djvu: : No such file or directory\n\n", {}},
};

const std::vector<WalkCase> walk_cases = {
	{"one page above the target: version bytes at 28 and 29", page(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", page(22, 0)},
	{"a version equal to the target is left alone", page(22, 0), 22, "", page(22, 0)},
	{"a version below the target is left alone", page(20, 0), 22, "", page(20, 0)},
	{"a non-zero high byte counts: (4, 1) is version 260", page(4, 1), 22,
	 "book.djvu: converting version 260 to 22\n", page(22, 0)},
	{"a target above 255 writes both bytes", page(45, 1), 300,
	 "book.djvu: converting version 301 to 300\n", page(0x2C, 0x01)},
	{"a high byte of 0xFF is absent: (20, 0xFF) is version 20", page(20, 0xFF), 22, "",
	 page(20, 0xFF)},
	{"a high byte of 0xFF is absent: (30, 0xFF) is version 30", page(30, 0xFF), 22,
	 "book.djvu: converting version 30 to 22\n", page(22, 0)},
	{"a target above every version changes nothing", page(0xFE, 0xFE), 70000, "",
	 page(0xFE, 0xFE)},
	{"a file without the marker is walked the same",
	 form("DJVU", {info(25, 0)}), 22, "book.djvu: converting version 25 to 22\n",
	 form("DJVU", {info(22, 0)})},
	{"an odd-sized chunk is followed by a pad byte",
	 marker() + form("DJVU", {chunk("ANTa", "abc"), info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk("ANTa", "abc"), info(22, 0)})},
	{"pad bytes follow absolute offsets: an odd chunk after the 4-byte marker",
	 marker() + chunk("ANTa", "abc") + form("DJVU", {info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + chunk("ANTa", "abc") + form("DJVU", {info(22, 0)})},
	{"a marker inside a form is stepped over",
	 marker() + form("DJVU", {marker(), info(25, 0)}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {marker(), info(22, 0)})},
	{"three pages of a bundle, in file order",
	 marker() + form("DJVM", {chunk("DIRM", "xy"), form("DJVU", {info(25, 0)}),
				  form("DJVI", {chunk("Djbz", "z")}), form("DJVU", {info(24, 0)}),
				  form("DJVU", {info(23, 1)})}),
	 22,
	 "book.djvu: converting version 25 to 22\n"
	 "book.djvu: converting version 24 to 22\n"
	 "book.djvu: converting version 279 to 22\n",
	 marker() + form("DJVM", {chunk("DIRM", "xy"), form("DJVU", {info(22, 0)}),
				  form("DJVI", {chunk("Djbz", "z")}), form("DJVU", {info(22, 0)}),
				  form("DJVU", {info(22, 0)})})},
	{"INFO inside a form of another type is never reached",
	 marker() + form("DJVI", {info(25, 0)}) + form("THUM", {form("DJVU", {info(25, 0)})}),
	 22, "", marker() + form("DJVI", {info(25, 0)}) + form("THUM", {form("DJVU", {info(25, 0)})})},
	{"INFO outside every form is handled", marker() + info(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", marker() + info(22, 0)},
	{"an INFO chunk of 4 bytes holds no version and leaves the next header alone",
	 marker() + form("DJVU", {chunk("INFO", Bytes(4, '\x7F')), chunk("Sjbz", "ab")}), 22, "",
	 marker() + form("DJVU", {chunk("INFO", Bytes(4, '\x7F')), chunk("Sjbz", "ab")})},
	{"an INFO chunk of 5 bytes holds its version in byte 4 alone: the pad byte 1 at 29 stays",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(30, 1).substr(0, 6))}), 22,
	 "book.djvu: converting version 30 to 22\n",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 1).substr(0, 6))})},
	{"an INFO chunk of 5 bytes at the target is left alone, whatever its pad byte holds",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 0).substr(0, 5) + "\x19"), info(25, 0)}),
	 22, "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk_sized("INFO", 5, info_data(22, 0).substr(0, 5) + "\x19"), info(22, 0)})},
	{"an INFO chunk of exactly 6 bytes holds a version",
	 marker() + form("DJVU", {chunk("INFO", info_data(25, 0).substr(0, 6))}), 22,
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVU", {chunk("INFO", info_data(22, 0).substr(0, 6))})},
	{"a FORM shorter than its form type: the nested range is empty",
	 marker() + chunk_sized("FORM", 0, "") + chunk("DJVU", info_data(25, 0)), 22, "",
	 marker() + chunk_sized("FORM", 0, "") + chunk("DJVU", info_data(25, 0))},
	{"a form of odd size whose last item starts on its last byte: the INFO at 16 runs past "
	 "the form's end at 17 and is lowered, and the walk goes on at 30 to the next page",
	 marker() + chunk_sized("FORM", 5, "DJVU") + chunk("INFO", info_data(25, 0).substr(0, 6)) +
		 form("DJVU", {info(24, 0)}),
	 22,
	 "book.djvu: converting version 25 to 22\n"
	 "book.djvu: converting version 24 to 22\n",
	 marker() + chunk_sized("FORM", 5, "DJVU") + chunk("INFO", info_data(22, 0).substr(0, 6)) +
		 form("DJVU", {info(22, 0)})},
	{"a top-level chunk claiming more than the file has ends the walk",
	 page(25, 0) + chunk_sized("ANTz", 1000, "short"), 22,
	 "book.djvu: converting version 25 to 22\n", page(22, 0) + chunk_sized("ANTz", 1000, "short")},
	{"a top-level size with the top bit set is just very large",
	 page(25, 0) + chunk_sized("ANTz", 0xFFFFFFF8, "") + page(25, 0), 22,
	 "book.djvu: converting version 25 to 22\n",
	 page(22, 0) + chunk_sized("ANTz", 0xFFFFFFF8, "") + page(25, 0)},
	{"a huge size inside a form ends that form, not the walk",
	 marker() + form("DJVM", {form("DJVU", {info(25, 0)}), chunk_sized("Sjbz", 0x80000000, ""),
				  form("DJVU", {info(25, 0)})}) + page(25, 0),
	 22,
	 "book.djvu: converting version 25 to 22\n"
	 "book.djvu: converting version 25 to 22\n",
	 marker() + form("DJVM", {form("DJVU", {info(22, 0)}), chunk_sized("Sjbz", 0x80000000, ""),
				  form("DJVU", {info(25, 0)})}) + page(22, 0)},
	{"a form running past the form around it: the walk goes on from where it stopped, "
	 "lowering the page at 62 and never coming back to the one at 42",
	 marker() + chunk_sized("FORM", 30, "DJVM" + chunk_sized("FORM", 56, "DJVU" + chunk_sized("ANTa", 26, "zoom!!"))) +
		 info(25, 0) + Bytes(2, '\0') + info(24, 0),
	 22, "book.djvu: converting version 24 to 22\n",
	 marker() + chunk_sized("FORM", 30, "DJVM" + chunk_sized("FORM", 56, "DJVU" + chunk_sized("ANTa", 26, "zoom!!"))) +
		 info(25, 0) + Bytes(2, '\0') + info(22, 0)},
	{"forms nested as deep as allowed are walked", nested_pages(MAX_FORM_DEPTH, 25, 0), 22,
	 "book.djvu: converting version 25 to 22\n", nested_pages(MAX_FORM_DEPTH, 22, 0)},
	{"an empty file", "", 22, "", ""},
	{"70,000 pages, more than are kept to lower at the end, are lowered in file order",
	 bundle_of_pages(70000, 25), 22, many_lines.c_str(), bundle_of_pages(70000, 22)},
};

const std::vector<FatalWalkCase> fatal_walk_cases = {
	{"a file of one byte", "A", "levelcap: Premature end of file: book.djvu\n", "A"},
	{"a file of three bytes", "AT&", "levelcap: Premature end of file: book.djvu\n", "AT&"},
	{"bytes after the last chunk too few for a header", page(25, 0) + "FOR",
	 "levelcap: Premature end of file: book.djvu\n", page(22, 0) + "FOR"},
	{"a page form claiming more than the file has",
	 marker() + chunk_sized("FORM", 1000, "DJVU" + info(25, 0)),
	 "levelcap: Premature end of file: book.djvu\n",
	 marker() + chunk_sized("FORM", 1000, "DJVU" + info(22, 0))},
	{"a form size with the top bit set runs on to the file's end",
	 marker() + chunk_sized("FORM", 0x80000000, "DJVM" + form("DJVU", {info(25, 0)}) + form("DJVU", {info(24, 0)})),
	 "levelcap: Premature end of file: book.djvu\n",
	 marker() + chunk_sized("FORM", 0x80000000, "DJVM" + form("DJVU", {info(22, 0)}) + form("DJVU", {info(22, 0)}))},
	{"version bytes beyond the end of the file",
	 marker() + chunk_sized("FORM", 22, "DJVU" + chunk_sized("INFO", 10, Bytes(4, '\0'))),
	 "levelcap: Cannot read: book.djvu\n",
	 marker() + chunk_sized("FORM", 22, "DJVU" + chunk_sized("INFO", 10, Bytes(4, '\0')))},
	{"forms nested deeper than allowed", nested_pages(MAX_FORM_DEPTH + 1, 25, 0),
	 "levelcap: Forms nested too deeply: book.djvu\n", nested_pages(MAX_FORM_DEPTH + 1, 25, 0)},
	{"100,000 nested forms", nested_pages(100000, 25, 0),
	 "levelcap: Forms nested too deeply: book.djvu\n", nested_pages(100000, 25, 0)},
};

const char no_stdout[] = "levelcap: Cannot write to standard output: b.djvu: : Bad file descriptor\n\n";

const std::vector<StreamCase> stream_cases = {
	{Streams::stdin_closed, {"standard input closed: an ordinary run", {"a.djvu", "b.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(22, 0)}}, 0, "a.djvu: converting version 25 to 22\n", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(22, 0)}}}},
	{Streams::stdout_closed, {"standard output closed: the first change line fails, its page untouched",
	 {"a.djvu", "b.djvu", "c.djvu"},
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}, {"c.djvu", page(25, 0)}}, 10, "", no_stdout,
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}, {"c.djvu", page(25, 0)}}}},
	{Streams::stdout_closed, {"standard output closed: nothing to lower is a success", {"a.djvu", "b.djvu"},
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}, 0, "", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(20, 0)}}}},
	{Streams::stdout_closed, {"standard output closed: the usage still goes to standard error", {}, {}, 10,
	 "", usage, {}}},
	{Streams::stderr_closed, {"standard error closed: a failure keeps its status, its report is lost",
	 {"a.djvu", "b.djvu", "c.djvu"},
	 {{"a.djvu", page(25, 0)}, {"b.djvu", page(25, 0) + "AT"}, {"c.djvu", page(25, 0)}}, 10,
	 "a.djvu: converting version 25 to 22\nb.djvu: converting version 25 to 22\n", "",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(22, 0) + "AT"}, {"c.djvu", page(25, 0)}}}},
	{Streams::stderr_closed, {"standard error closed: a missing file", {"missing.djvu"}, {}, 10, "", "", {}}},
	{Streams::stderr_closed, {"standard error closed: a success", {"a.djvu"}, {{"a.djvu", page(25, 0)}}, 0,
	 "a.djvu: converting version 25 to 22\n", "", {{"a.djvu", page(22, 0)}}}},
	{Streams::stdout_broken_pipe, {"a broken pipe: the first change line fails, its page untouched",
	 {"a.djvu", "b.djvu"}, {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}, 10, "",
	 "levelcap: Cannot write to standard output: b.djvu: : Broken pipe\n\n",
	 {{"a.djvu", page(22, 0)}, {"b.djvu", page(25, 0)}}}},
	{Streams::stdout_broken_pipe, {"a broken pipe: nothing to lower is a success", {"a.djvu"},
	 {{"a.djvu", page(22, 0)}}, 0, "", "", {{"a.djvu", page(22, 0)}}}},
};

void write_far_pages(const std::string &path, int low, int high)
{
	const uint32_t skipped = 0x80000000;
	const Bytes far_page = form("DJVU", {info(low, high)}) + chunk_sized("BG44", skipped, "");
	const std::streamoff second = 4 + 38 + (std::streamoff)skipped;
	const std::streamoff third = second + 38 + (std::streamoff)skipped;
	write_file(path, marker() + far_page);
	std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
	out.seekp(second);
	out.write(far_page.data(), (std::streamsize)far_page.size());
	out.seekp(third);
	out.write(far_page.data(), 30);
}

// The most pages a DjVu directory can list: its count is 16 bits. The tool
// reads no DIRM, so this one holds the count and the pages' offsets but not
// the compressed table of names that follows them in a real bundle.
Bytes bundle(int pages, int low, int high)
{
	const Bytes page = form("DJVU", {info(low, high)});
	Bytes directory = {'\x81', (char)(pages >> 8), (char)pages};
	const uint32_t first = 4 + 8 + 4 + 8 + (uint32_t)(3 + 4 * pages + 1);
	for (int i = 0; i < pages; i++)
		directory += be32(first + (uint32_t)(i * page.size()));
	Bytes content = "DJVM" + chunk("DIRM", directory);
	for (int i = 0; i < pages; i++)
		content += page;
	return marker() + chunk("FORM", content);
}
