// levelcap-check: runs the tool twice on a copy of one file and aborts when a
// run breaks one of the tool's promises, so that a fuzzer records the input
// as a crash. The tests run it over the seeds and the regression files too.
//
// usage: levelcap-check LEVELCAP FILE [TARGET]
//
// The promises, whatever the bytes of FILE:
// - the run ends with status 0 and nothing on standard error, or with 10 and
//   a report that begins "levelcap: ";
// - the file keeps its length;
// - a changed byte is data byte 4 of an INFO chunk of at least 5 bytes, or
//   data byte 5 of one of at least 6, and now holds the target's low or high
//   byte;
// - the change lines name the rewritten pages one for one;
// - a second run over the result ends as the first did, prints no change
//   line and changes nothing.
//
// The checker does not walk the chunks; it finds INFO chunks by their
// identifier. Every item the tool reaches begins at an even offset, so an
// INFO chunk at p keeps the version's low byte at the even offset p + 12 and
// its high byte at the odd offset p + 13: a changed byte names its chunk
// alone. A run prints a line only for a version above the target, and the
// target's own bytes never record such a version, so every line changes at
// least one byte and every rewritten chunk has printed exactly one line. The
// lines come in file order, as every item the walk reaches begins after the
// one before it.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__) && !__GLIBC_PREREQ(2, 34)
// C libraries before glibc 2.34 (Debian 11's) have no closefrom; the
// kernel's close_range does the same from Linux 5.9 on, and before that
// every descriptor the process may hold is closed one by one.
static void closefrom(int lowest)
{
	if (syscall(__NR_close_range, lowest, ~0U, 0) == 0)
		return;
	for (long fd = lowest, end = sysconf(_SC_OPEN_MAX); fd < end; fd++)
		close(static_cast<int>(fd));
}
#endif

namespace {

using Bytes = std::string;

struct Run {
	int status; // the exit status, or 128 + the signal that ended the run
	std::string out;
	std::string err;
};

const char *input_name = "";
std::string scratch; // a folder of this process: the copy and the outputs

void remove_scratch()
{
	if (scratch.empty())
		return;
	for (const char *name : {"/copy", "/out", "/err"})
		unlink((scratch + name).c_str());
	rmdir(scratch.c_str());
}

[[noreturn]] void violation(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fprintf(stderr, "levelcap-check: %s: ", input_name);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
	remove_scratch();
	abort();
}

// A failure of the checker itself, not of the tool: no crash to record.
[[noreturn]] void trouble(const char *what, const std::string &path)
{
	fprintf(stderr, "levelcap-check: %s %s: %s\n", what, path.c_str(), strerror(errno));
	remove_scratch();
	exit(2);
}

Bytes read_whole(const std::string &path)
{
	FILE *file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		trouble("cannot open", path);
	Bytes bytes;
	char buffer[1 << 16];
	size_t n;
	while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
		bytes.append(buffer, n);
	if (ferror(file))
		trouble("cannot read", path);
	fclose(file);
	return bytes;
}

void write_whole(const std::string &path, const Bytes &bytes)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
	    fclose(file) != 0)
		trouble("cannot write", path);
}

Run run_tool(const char *tool, const std::string &option, const std::string &file)
{
	std::string out_path = scratch + "/out", err_path = scratch + "/err";
	std::vector<const char *> argv = {tool};
	if (!option.empty())
		argv.push_back(option.c_str());
	argv.push_back(file.c_str());
	argv.push_back(nullptr);

	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid < 0)
		trouble("cannot fork for", tool);
	if (pid == 0) {
		// Why the tool could not be started goes to standard error, the
		// checker's own until it is redirected, then the run's report.
		auto cannot = [](const char *what) {
			dprintf(2, "levelcap-check: cannot %s for the tool: %s\n", what, strerror(errno));
			_exit(127);
		};
		// When the fuzzer kills this process for a hang, the tool dies too.
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
			cannot("outlive the checker");
		int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int in = open("/dev/null", O_RDONLY);
		if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
			cannot("open the standard streams");
		// The fuzzer's fork-server pipes stay here: an instrumented tool
		// that found them open would answer the fuzzer in our place.
		closefrom(3);
		execv(tool, const_cast<char *const *>(argv.data()));
		cannot("start the tool");
	}
	int wstatus;
	if (waitpid(pid, &wstatus, 0) != pid)
		trouble("cannot wait for", tool);
	Run run;
	run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
	run.out = read_whole(out_path);
	run.err = read_whole(err_path);
	return run;
}

// The size of the INFO chunk that begins at offset when it has room for a
// version, or 0: 5 bytes hold the version's low byte alone, 6 or more both
// bytes.
uint32_t info_size(const Bytes &bytes, size_t offset)
{
	if (offset + 8 > bytes.size() || bytes.compare(offset, 4, "INFO") != 0)
		return 0;
	const unsigned char *b = (const unsigned char *)bytes.data() + offset + 4;
	uint32_t size = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
	return size >= 5 ? size : 0;
}

// The version of the INFO chunk at page as decoders read it.
long recorded_version(const Bytes &bytes, size_t page)
{
	unsigned char low = bytes[page + 12], high = bytes[page + 13];
	if (info_size(bytes, page) == 5 || high == 0xFF)
		return low;
	return high * 256 + low;
}

// The offsets of the INFO chunks whose version bytes differ, in file order.
std::vector<size_t> rewritten_pages(const Bytes &before, const Bytes &after, long target)
{
	const unsigned char target_bytes[2] = {(unsigned char)(target & 0xFF),
					       (unsigned char)((target >> 8) & 0xFF)};
	std::vector<size_t> pages;
	for (size_t i = 0; i < before.size(); i++) {
		if (before[i] == after[i])
			continue;
		size_t page = i - 12 - i % 2;
		uint32_t size = i < 12 ? 0 : info_size(before, page);
		if (size == 0 || (size == 5 && i % 2 == 1))
			violation("byte %zu changed outside the version bytes of an INFO chunk", i);
		if (pages.empty() || pages.back() != page)
			pages.push_back(page);
	}
	for (size_t page : pages)
		if ((unsigned char)after[page + 12] != target_bytes[0] ||
		    (info_size(before, page) > 5 &&
		     (page + 13 >= after.size() || (unsigned char)after[page + 13] != target_bytes[1])))
			violation("the INFO chunk at %zu does not hold the target's bytes", page);
	return pages;
}

// The versions the change lines report, each line checked whole.
std::vector<long> reported_versions(const std::string &out, const std::string &file, long target)
{
	std::vector<long> versions;
	std::string prefix = file + ": converting version ";
	for (size_t start = 0; start < out.size();) {
		size_t end = out.find('\n', start);
		if (end == std::string::npos)
			violation("standard output ends inside a line");
		std::string line = out.substr(start, end + 1 - start);
		long version = -1;
		if (line.compare(0, prefix.size(), prefix) == 0)
			version = strtol(line.c_str() + prefix.size(), nullptr, 10);
		if (line != prefix + std::to_string(version) + " to " + std::to_string(target) + "\n" ||
		    version <= target)
			violation("not a change line: %s", line.c_str());
		versions.push_back(version);
		start = end + 1;
	}
	return versions;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3 || argc > 4) {
		fputs("usage: levelcap-check LEVELCAP FILE [TARGET]\n", stderr);
		return 2;
	}
	const char *tool = argv[1];
	input_name = argv[2];
	long target = 22;
	std::string option;
	if (argc == 4) {
		target = strtol(argv[3], nullptr, 10);
		option = std::string("--version=") + argv[3];
	}
	// Target bytes that spell part of "INFO" could make new INFO chunks
	// midway through a run, where this checker does not look for them.
	if (target < 19 || target > 0xFFFF || memchr("INFO", (int)(target & 0xFF), 4) != nullptr ||
	    memchr("INFO", (int)(target >> 8), 4) != nullptr) {
		fprintf(stderr, "levelcap-check: unsuitable target %ld\n", target);
		return 2;
	}

	const char *tmp = getenv("TMPDIR");
	char pattern[4096];
	snprintf(pattern, sizeof pattern, "%s/levelcap-check-XXXXXX", tmp != nullptr ? tmp : "/tmp");
	if (mkdtemp(pattern) == nullptr)
		trouble("cannot make a folder like", pattern);
	scratch = pattern;
	std::string copy = scratch + "/copy";

	const Bytes before = read_whole(input_name);
	write_whole(copy, before);
	Run first = run_tool(tool, option, copy);
	Bytes after = read_whole(copy);

	if (first.status != 0 && first.status != 10)
		violation("exit status %d (report: %s)", first.status, first.err.c_str());
	if (first.status == 0 && !first.err.empty())
		violation("status 0 with a report: %s", first.err.c_str());
	if (first.status == 10 && (first.err.compare(0, 10, "levelcap: ") != 0 || first.err.back() != '\n'))
		violation("status 10 without a report: %s", first.err.c_str());
	if (after.size() != before.size())
		violation("length %zu became %zu", before.size(), after.size());

	std::vector<long> changed;
	for (size_t page : rewritten_pages(before, after, target))
		changed.push_back(recorded_version(before, page));
	std::vector<long> reported = reported_versions(first.out, copy, target);
	if (changed != reported)
		violation("%zu change lines for %zu rewritten pages, or their versions or order differ",
			  reported.size(), changed.size());

	Run second = run_tool(tool, option, copy);
	if (second.status != first.status || !second.out.empty() || second.err != first.err)
		violation("a second run ended otherwise: status %d, output %s, report %s", second.status,
			  second.out.c_str(), second.err.c_str());
	if (read_whole(copy) != after)
		violation("a second run changed the file");

	remove_scratch();
	return 0;
}
