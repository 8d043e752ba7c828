/*
 * slow_share: an emulated network share for the benchmark. It mounts a
 * backing folder through FUSE and answers every request the kernel sends as
 * a file server at the far end of a slow link would: after a set latency,
 * with the data of all requests passing one after another through one link
 * of a set bandwidth. The kernel's page cache and readahead stay on, as on
 * an NFS or SMB client, so what reaches the daemon is what would cross the
 * network: a read that the client's cache serves costs nothing here either.
 *
 *   slow_share [-o OPTION[,OPTION...]] BACKING MOUNTPOINT
 *
 * Options (-o, comma-separated or repeated):
 *   latency=MS          each request's round trip, in milliseconds
 *                       (fractions allowed; default 1)
 *   bandwidth=MBPS      the link, in megabytes (10^6 bytes) a second,
 *                       shared by all requests (default 110)
 *   readahead=KIB       the client's readahead (default 128, as Linux's NFS
 *                       client has it)
 *   max_background=N    requests the kernel keeps in flight on its own
 *                       account, readahead and write-back (default 64)
 *   congestion=N        where the kernel starts to hold back such requests
 *                       (default three quarters of max_background)
 *   threads=N           the most worker threads, each holding one request
 *                       while it waits out its latency (default 256)
 *   writeback           the client caches writes and sends them later, on
 *                       close at the latest (an SMB lease, an NFS mount
 *                       without sync); without it every write reaches the
 *                       daemon before the writing call returns
 *   remote_locks        flock(2) is a request to the share, as on NFS,
 *                       instead of a lock the client keeps to itself
 *   readdirplus         listings carry each entry's attributes, so that
 *                       opening a listed name needs no lookup of its own
 *   attr_timeout=S      how long the client trusts attributes and names
 *                       (default 60 seconds, NFS's longest by default)
 *   stats=FILE          where the counters go when the share is unmounted
 *   ready=FILE          made once the share is mounted and configured
 *
 * It needs root (to mount and to set the readahead in /sys) and /dev/fuse.
 * It stays in the foreground and ends when the share is unmounted.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 312

#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* ---- Options ---------------------------------------------------------- */

struct options {
	char *latency;
	char *bandwidth;
	unsigned readahead_kib;
	unsigned max_background;
	unsigned congestion;
	unsigned threads;
	int writeback;
	int remote_locks;
	int readdirplus;
	unsigned attr_timeout;
	char *stats;
	char *ready;
};

static struct options opt = {
	.readahead_kib = 128,
	.max_background = 64,
	.threads = 256,
	.attr_timeout = 60,
};

#define OPTION(text, field, value) {text, offsetof(struct options, field), value}
static const struct fuse_opt option_spec[] = {
	OPTION("latency=%s", latency, 0),
	OPTION("bandwidth=%s", bandwidth, 0),
	OPTION("readahead=%u", readahead_kib, 0),
	OPTION("max_background=%u", max_background, 0),
	OPTION("congestion=%u", congestion, 0),
	OPTION("threads=%u", threads, 0),
	OPTION("writeback", writeback, 1),
	OPTION("remote_locks", remote_locks, 1),
	OPTION("readdirplus", readdirplus, 1),
	OPTION("attr_timeout=%u", attr_timeout, 0),
	OPTION("stats=%s", stats, 0),
	OPTION("ready=%s", ready, 0),
	FUSE_OPT_END,
};

static const char *backing;
static const char *mountpoint;
/* Set when the kernel lacks what the options ask for; said and acted on
 * once the share is mounted (see configure). */
static bool writeback_missing;
static int exit_status;
/* From the init callback to the reply that follows it (see writev). */
static bool answering_init;

/* Parsed once from the options, in nanoseconds and bytes a second. */
static int64_t latency_ns = 1000000;
static double bytes_per_second = 110e6;

/* ---- The link and the counters ----------------------------------------- */

enum kind {
	K_LOOKUP, K_GETATTR, K_SETATTR, K_OPEN, K_READ, K_WRITE, K_FLUSH,
	K_RELEASE, K_FSYNC, K_OPENDIR, K_READDIR, K_READDIRPLUS, K_RELEASEDIR,
	K_STATFS, K_ACCESS, K_CREATE, K_MKDIR, K_UNLINK, K_RMDIR, K_RENAME,
	K_XATTR, K_FLOCK, K_FORGET, KINDS
};

static const char *const kind_names[KINDS] = {
	"lookup", "getattr", "setattr", "open", "read", "write", "flush",
	"release", "fsync", "opendir", "readdir", "readdirplus", "releasedir",
	"statfs", "access", "create", "mkdir", "unlink", "rmdir", "rename",
	"xattr", "flock", "forget",
};

/* The sizes of reads and of writes, each distinct size counted: reads from
 * the page cache come in whole pages, so a few dozen sizes cover a run. */
#define SIZES 64
struct sizes {
	size_t size[SIZES];
	uint64_t count[SIZES];
	uint64_t others;
};

static pthread_mutex_t link_lock = PTHREAD_MUTEX_INITIALIZER;
/* When the link is next free to carry data, CLOCK_MONOTONIC nanoseconds. */
static int64_t link_free;
static uint64_t counts[KINDS];
static uint64_t bytes_read, bytes_written;
static struct sizes read_sizes, write_sizes;
static unsigned in_flight, most_in_flight;

static int64_t now_ns(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void count_size(struct sizes *sizes, size_t n)
{
	for (int i = 0; i < SIZES; i++) {
		if (sizes->count[i] == 0)
			sizes->size[i] = n;
		if (sizes->size[i] == n) {
			sizes->count[i]++;
			return;
		}
	}
	sizes->others++;
}

/* A request has arrived: it is in flight until finish() is called. The
 * time it arrived is returned for finish(). */
static int64_t arrive(void)
{
	int64_t t = now_ns();
	pthread_mutex_lock(&link_lock);
	if (++in_flight > most_in_flight)
		most_in_flight = in_flight;
	pthread_mutex_unlock(&link_lock);
	return t;
}

/*
 * Waits out a request's round trip, then lets the caller reply. The request
 * arrived at `start`; its answer can leave the server after the latency,
 * and its data then needs the link to itself for bytes / bandwidth: the
 * link carries one request's data at a time, in the order the requests
 * came, as one connection to a server does. Requests that wait overlap, so
 * the latency of many requests in flight is paid once.
 */
static void finish(int64_t start, enum kind kind, size_t requested, size_t bytes)
{
	pthread_mutex_lock(&link_lock);
	int64_t ready = start + latency_ns;
	int64_t begin = ready > link_free ? ready : link_free;
	int64_t due = begin + (int64_t)((double)bytes * 1e9 / bytes_per_second);
	link_free = due;
	counts[kind]++;
	if (kind == K_READ) {
		bytes_read += bytes;
		count_size(&read_sizes, requested);
	} else if (kind == K_WRITE) {
		bytes_written += bytes;
		count_size(&write_sizes, requested);
	}
	pthread_mutex_unlock(&link_lock);

	struct timespec until = {.tv_sec = due / 1000000000, .tv_nsec = due % 1000000000};
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR)
		;
}

/* The reply has gone: the request is no longer in flight. */
static void done(void)
{
	pthread_mutex_lock(&link_lock);
	in_flight--;
	pthread_mutex_unlock(&link_lock);
}

/* The share is ready: what it took to get there is not the command's. */
static void reset_counters(void)
{
	pthread_mutex_lock(&link_lock);
	memset(counts, 0, sizeof counts);
	memset(&read_sizes, 0, sizeof read_sizes);
	memset(&write_sizes, 0, sizeof write_sizes);
	bytes_read = bytes_written = 0;
	most_in_flight = in_flight;
	pthread_mutex_unlock(&link_lock);
}

/* "read_size SIZE COUNT" lines, the most frequent size first; sizes past
 * the table's room are counted as SIZE "other". */
static void write_sizes_of(FILE *out, const char *key, const struct sizes *sizes)
{
	bool listed[SIZES] = {false};
	for (;;) {
		int most = -1;
		for (int i = 0; i < SIZES; i++)
			if (sizes->count[i] && !listed[i] && (most < 0 || sizes->count[i] > sizes->count[most]))
				most = i;
		if (most < 0)
			break;
		listed[most] = true;
		fprintf(out, "%s %zu %" PRIu64 "\n", key, sizes->size[most], sizes->count[most]);
	}
	if (sizes->others)
		fprintf(out, "%s other %" PRIu64 "\n", key, sizes->others);
}

/* "key value" lines, so that scripts can pick what they need. */
static void write_stats(const char *path)
{
	FILE *out = fopen(path, "w");
	if (!out) {
		fprintf(stderr, "slow_share: cannot write %s: %s\n", path, strerror(errno));
		return;
	}
	pthread_mutex_lock(&link_lock);
	uint64_t total = 0;
	for (int k = 0; k < KINDS; k++)
		if (k != K_FORGET)
			total += counts[k];
	fprintf(out, "requests %" PRIu64 "\n", total);
	for (int k = 0; k < KINDS; k++)
		fprintf(out, "%s %" PRIu64 "\n", kind_names[k], counts[k]);
	fprintf(out, "bytes_read %" PRIu64 "\nbytes_written %" PRIu64 "\nmost_in_flight %u\n",
		bytes_read, bytes_written, most_in_flight);
	write_sizes_of(out, "read_size", &read_sizes);
	write_sizes_of(out, "write_size", &write_sizes);
	pthread_mutex_unlock(&link_lock);
	if (fclose(out) != 0)
		fprintf(stderr, "slow_share: cannot write %s: %s\n", path, strerror(errno));
}

/* ---- Inodes ------------------------------------------------------------ */

/* A file or folder the kernel knows, held open by an O_PATH descriptor of
 * the backing file so that it stays the same file whatever is renamed. */
struct inode {
	int fd;
	dev_t dev;
	ino_t ino;
	uint64_t nlookup;
	struct inode *next;
};

#define INODE_BUCKETS 65536
static struct inode *inode_table[INODE_BUCKETS];
static pthread_mutex_t inode_lock = PTHREAD_MUTEX_INITIALIZER;
static struct inode root;

static size_t inode_bucket(dev_t dev, ino_t ino)
{
	return (size_t)((ino * 2654435761u) ^ dev) % INODE_BUCKETS;
}

static struct inode *inode_of(fuse_ino_t ino)
{
	return ino == FUSE_ROOT_ID ? &root : (struct inode *)(uintptr_t)ino;
}

static int fd_of(fuse_ino_t ino)
{
	return inode_of(ino)->fd;
}

/* The path under /proc through which an O_PATH descriptor's file is opened
 * or changed by calls that take no descriptor of that kind. */
static void proc_path(char *path, size_t size, int fd)
{
	snprintf(path, size, "/proc/self/fd/%d", fd);
}

static double attr_timeout(void)
{
	return (double)opt.attr_timeout;
}

/* Finds or makes the inode of parent/name and counts one more lookup of it,
 * as every entry handed to the kernel must. Returns 0 or an errno. */
static int look_up(fuse_ino_t parent, const char *name, struct fuse_entry_param *e)
{
	memset(e, 0, sizeof *e);
	int fd = openat(fd_of(parent), name, O_PATH | O_NOFOLLOW);
	if (fd < 0)
		return errno;
	if (fstatat(fd, "", &e->attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
		int error = errno;
		close(fd);
		return error;
	}
	pthread_mutex_lock(&inode_lock);
	size_t b = inode_bucket(e->attr.st_dev, e->attr.st_ino);
	struct inode *node = inode_table[b];
	while (node && (node->dev != e->attr.st_dev || node->ino != e->attr.st_ino))
		node = node->next;
	if (node) {
		node->nlookup++;
		close(fd);
	} else {
		node = calloc(1, sizeof *node);
		if (!node) {
			pthread_mutex_unlock(&inode_lock);
			close(fd);
			return ENOMEM;
		}
		*node = (struct inode){.fd = fd, .dev = e->attr.st_dev, .ino = e->attr.st_ino, .nlookup = 1,
				       .next = inode_table[b]};
		inode_table[b] = node;
	}
	pthread_mutex_unlock(&inode_lock);
	e->ino = (fuse_ino_t)(uintptr_t)node;
	e->attr_timeout = e->entry_timeout = attr_timeout();
	return 0;
}

static void forget_one(fuse_ino_t ino, uint64_t n)
{
	if (ino == FUSE_ROOT_ID)
		return;
	struct inode *node = inode_of(ino);
	pthread_mutex_lock(&inode_lock);
	node->nlookup -= n < node->nlookup ? n : node->nlookup;
	if (node->nlookup == 0) {
		struct inode **at = &inode_table[inode_bucket(node->dev, node->ino)];
		while (*at != node)
			at = &(*at)->next;
		*at = node->next;
		close(node->fd);
		free(node);
	}
	pthread_mutex_unlock(&inode_lock);
}

/* ---- The reply to the kernel's first request -------------------------------- */

/*
 * libfuse 3.14, Debian 12's, leaves FUSE_PARALLEL_DIROPS out of its reply
 * to the kernel's INIT even when the file system asks for it (later
 * versions send it). Without it the kernel sends one lookup of a folder at
 * a time, and runs that open files of one folder side by side would wait
 * for each other's lookups, as no NFS or SMB client makes them wait. So
 * the reply that follows the init callback gets the flag here: libfuse
 * sends its replies with writev, and this definition in the program takes
 * the place of the C library's for libfuse too.
 */
ssize_t writev(int fd, const struct iovec *iov, int count)
{
	if (answering_init && count == 2 && iov[0].iov_len == sizeof(struct fuse_out_header) &&
	    iov[1].iov_len == sizeof(struct fuse_init_out)) {
		answering_init = false;
		struct fuse_init_out init;
		memcpy(&init, iov[1].iov_base, sizeof init);
		init.flags |= FUSE_PARALLEL_DIROPS;
		struct iovec patched[2] = {iov[0], {.iov_base = &init, .iov_len = sizeof init}};
		return syscall(SYS_writev, fd, patched, 2);
	}
	return syscall(SYS_writev, fd, iov, count);
}

/* ---- Requests ---------------------------------------------------------- */

/* Every handler does the work on the backing folder at once, then waits out
 * the round trip (finish) and replies. */

static void reply_err(fuse_req_t req, int64_t start, enum kind kind, int error)
{
	finish(start, kind, 0, 0);
	fuse_reply_err(req, error);
	done();
}

static void share_init(void *userdata, struct fuse_conn_info *conn)
{
	(void)userdata;
	/* The kernel offers its own readahead as the most; more is set in
	 * /sys once the share is mounted (see configure). */
	if (conn->max_readahead > opt.readahead_kib * 1024u)
		conn->max_readahead = opt.readahead_kib * 1024u;
	conn->max_background = opt.max_background;
	conn->congestion_threshold = opt.congestion ? opt.congestion : opt.max_background * 3 / 4;
	/* A client keeps its cache while the file's attributes say nothing
	 * changed; it does not drop it because its own write moved the
	 * modification time, which this capability would. */
	conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
	if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) {
		conn->want |= FUSE_CAP_PARALLEL_DIROPS;
		answering_init = true;
	}
	if (conn->capable & FUSE_CAP_ASYNC_READ)
		conn->want |= FUSE_CAP_ASYNC_READ;
	if (opt.writeback) {
		writeback_missing = !(conn->capable & FUSE_CAP_WRITEBACK_CACHE);
		conn->want |= conn->capable & FUSE_CAP_WRITEBACK_CACHE;
	} else {
		conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
	}
	if (opt.remote_locks)
		conn->want |= FUSE_CAP_FLOCK_LOCKS;
	if (opt.readdirplus) {
		conn->want |= FUSE_CAP_READDIRPLUS;
		conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
	} else {
		conn->want &= ~FUSE_CAP_READDIRPLUS;
	}
}

static void share_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	int64_t start = arrive();
	struct fuse_entry_param e;
	int error = look_up(parent, name, &e);
	if (error) {
		reply_err(req, start, K_LOOKUP, error);
		return;
	}
	finish(start, K_LOOKUP, 0, 0);
	fuse_reply_entry(req, &e);
	done();
}

static void share_forget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup)
{
	/* No answer goes back: nothing to wait for. */
	forget_one(ino, nlookup);
	pthread_mutex_lock(&link_lock);
	counts[K_FORGET]++;
	pthread_mutex_unlock(&link_lock);
	fuse_reply_none(req);
}

static void share_forget_multi(fuse_req_t req, size_t count, struct fuse_forget_data *forgets)
{
	for (size_t i = 0; i < count; i++)
		forget_one(forgets[i].ino, forgets[i].nlookup);
	pthread_mutex_lock(&link_lock);
	counts[K_FORGET] += count;
	pthread_mutex_unlock(&link_lock);
	fuse_reply_none(req);
}

static void share_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)fi;
	int64_t start = arrive();
	struct stat st;
	if (fstatat(fd_of(ino), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
		reply_err(req, start, K_GETATTR, errno);
		return;
	}
	finish(start, K_GETATTR, 0, 0);
	fuse_reply_attr(req, &st, attr_timeout());
	done();
}

static void share_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int valid,
			  struct fuse_file_info *fi)
{
	int64_t start = arrive();
	/* Changed through the inode's path, whatever descriptor fi holds
	 * (a folder's is no file descriptor here), but the length: only
	 * regular files have one, and an open one is changed through it. */
	int fd = fd_of(ino);
	char path[64];
	proc_path(path, sizeof path, fd);
	int status = 0;
	if (valid & FUSE_SET_ATTR_MODE)
		status = chmod(path, attr->st_mode);
	if (status == 0 && valid & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
		uid_t uid = valid & FUSE_SET_ATTR_UID ? attr->st_uid : (uid_t)-1;
		gid_t gid = valid & FUSE_SET_ATTR_GID ? attr->st_gid : (gid_t)-1;
		status = fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
	}
	if (status == 0 && valid & FUSE_SET_ATTR_SIZE)
		status = fi ? ftruncate((int)fi->fh, attr->st_size) : truncate(path, attr->st_size);
	if (status == 0 && valid & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) {
		struct timespec times[2] = {{.tv_nsec = UTIME_OMIT}, {.tv_nsec = UTIME_OMIT}};
		if (valid & FUSE_SET_ATTR_ATIME_NOW)
			times[0].tv_nsec = UTIME_NOW;
		else if (valid & FUSE_SET_ATTR_ATIME)
			times[0] = attr->st_atim;
		if (valid & FUSE_SET_ATTR_MTIME_NOW)
			times[1].tv_nsec = UTIME_NOW;
		else if (valid & FUSE_SET_ATTR_MTIME)
			times[1] = attr->st_mtim;
		status = utimensat(AT_FDCWD, path, times, 0);
	}
	struct stat st;
	if (status != 0 || fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
		reply_err(req, start, K_SETATTR, errno);
		return;
	}
	finish(start, K_SETATTR, 0, 0);
	fuse_reply_attr(req, &st, attr_timeout());
	done();
}

static void share_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	int64_t start = arrive();
	int flags = fi->flags & ~O_NOFOLLOW;
	/* With a write-back cache the kernel reads pages it only partly
	 * writes, and it places appended data itself. */
	if (opt.writeback) {
		if ((flags & O_ACCMODE) == O_WRONLY)
			flags = (flags & ~O_ACCMODE) | O_RDWR;
		flags &= ~O_APPEND;
	}
	char path[64];
	proc_path(path, sizeof path, fd_of(ino));
	int fd = open(path, flags);
	if (fd < 0) {
		reply_err(req, start, K_OPEN, errno);
		return;
	}
	fi->fh = (uint64_t)fd;
	/* The client keeps what it cached while the file is unchanged, as an
	 * NFS client does between opens. */
	fi->keep_cache = 1;
	finish(start, K_OPEN, 0, 0);
	if (fuse_reply_open(req, fi) != 0)
		close(fd);
	done();
}

static void share_create(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode,
			 struct fuse_file_info *fi)
{
	int64_t start = arrive();
	int fd = openat(fd_of(parent), name, (fi->flags | O_CREAT) & ~O_NOFOLLOW, mode);
	struct fuse_entry_param e;
	int error = fd < 0 ? errno : look_up(parent, name, &e);
	if (error) {
		if (fd >= 0)
			close(fd);
		reply_err(req, start, K_CREATE, error);
		return;
	}
	fi->fh = (uint64_t)fd;
	fi->keep_cache = 1;
	finish(start, K_CREATE, 0, 0);
	if (fuse_reply_create(req, &e, fi) != 0)
		close(fd);
	done();
}

static void share_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)ino;
	int64_t start = arrive();
	char *buffer = malloc(size ? size : 1);
	ssize_t n = buffer ? pread((int)fi->fh, buffer, size, off) : -1;
	if (n < 0) {
		int error = buffer ? errno : ENOMEM;
		free(buffer);
		reply_err(req, start, K_READ, error);
		return;
	}
	finish(start, K_READ, size, (size_t)n);
	fuse_reply_buf(req, buffer, (size_t)n);
	free(buffer);
	done();
}

static void share_write(fuse_req_t req, fuse_ino_t ino, const char *buffer, size_t size, off_t off,
			struct fuse_file_info *fi)
{
	(void)ino;
	int64_t start = arrive();
	ssize_t n = pwrite((int)fi->fh, buffer, size, off);
	if (n < 0) {
		reply_err(req, start, K_WRITE, errno);
		return;
	}
	finish(start, K_WRITE, size, (size_t)n);
	fuse_reply_write(req, (size_t)n);
	done();
}

static void share_flush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	(void)fi;
	int64_t start = arrive();
	reply_err(req, start, K_FLUSH, 0);
}

static void share_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	int64_t start = arrive();
	close((int)fi->fh);
	reply_err(req, start, K_RELEASE, 0);
}

/* The backing folder stands for the server's storage: an fsync is a round
 * trip, not a wait for this machine's disk. */
static void share_fsync(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info *fi)
{
	(void)ino;
	(void)datasync;
	(void)fi;
	int64_t start = arrive();
	reply_err(req, start, K_FSYNC, 0);
}

static void share_flock(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi, int op)
{
	(void)ino;
	int64_t start = arrive();
	/* The lock is taken on the backing file, so runs on one file still
	 * take turns; a worker thread waits for it if it must. */
	int status = flock((int)fi->fh, op);
	reply_err(req, start, K_FLOCK, status == 0 ? 0 : errno);
}

struct folder {
	DIR *dir;
	struct dirent *entry;
	off_t offset;
};

static void share_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	int64_t start = arrive();
	struct folder *f = calloc(1, sizeof *f);
	int fd = f ? openat(fd_of(ino), ".", O_RDONLY | O_DIRECTORY) : -1;
	if (fd >= 0)
		f->dir = fdopendir(fd);
	if (!f || !f->dir) {
		int error = f ? errno : ENOMEM;
		if (fd >= 0)
			close(fd);
		free(f);
		reply_err(req, start, K_OPENDIR, error);
		return;
	}
	fi->fh = (uint64_t)(uintptr_t)f;
	fi->cache_readdir = 1;
	fi->keep_cache = 1;
	finish(start, K_OPENDIR, 0, 0);
	if (fuse_reply_open(req, fi) != 0) {
		closedir(f->dir);
		free(f);
	}
	done();
}

static void read_folder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info *fi,
			bool plus)
{
	int64_t start = arrive();
	enum kind kind = plus ? K_READDIRPLUS : K_READDIR;
	struct folder *f = (struct folder *)(uintptr_t)fi->fh;
	char *buffer = malloc(size);
	if (!buffer) {
		reply_err(req, start, kind, ENOMEM);
		return;
	}
	if (offset != f->offset) {
		seekdir(f->dir, offset);
		f->entry = NULL;
		f->offset = offset;
	}
	size_t used = 0;
	int error = 0;
	for (;;) {
		if (!f->entry) {
			errno = 0;
			f->entry = readdir(f->dir);
			if (!f->entry) {
				error = errno;
				break;
			}
		}
		const char *name = f->entry->d_name;
		off_t next = f->entry->d_off;
		size_t added;
		if (plus) {
			struct fuse_entry_param e = {0};
			bool dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
			if (!dots) {
				error = look_up(ino, name, &e);
				if (error)
					break;
			} else {
				e.attr.st_ino = f->entry->d_ino;
				e.attr.st_mode = (mode_t)f->entry->d_type << 12;
			}
			added = fuse_add_direntry_plus(req, buffer + used, size - used, name, &e, next);
			if (added > size - used) {
				/* It does not fit: the kernel did not get it, so
				 * it does not count as looked up. */
				if (!dots)
					forget_one(e.ino, 1);
				break;
			}
		} else {
			struct stat st = {.st_ino = f->entry->d_ino, .st_mode = (mode_t)f->entry->d_type << 12};
			added = fuse_add_direntry(req, buffer + used, size - used, name, &st, next);
			if (added > size - used)
				break;
		}
		used += added;
		f->entry = NULL;
		f->offset = next;
	}
	/* An error after some entries is reported on the next call. */
	if (error && used == 0) {
		free(buffer);
		reply_err(req, start, kind, error);
		return;
	}
	finish(start, kind, 0, used);
	fuse_reply_buf(req, buffer, used);
	free(buffer);
	done();
}

static void share_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info *fi)
{
	read_folder(req, ino, size, offset, fi, false);
}

static void share_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
			      struct fuse_file_info *fi)
{
	read_folder(req, ino, size, offset, fi, true);
}

static void share_releasedir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	int64_t start = arrive();
	struct folder *f = (struct folder *)(uintptr_t)fi->fh;
	closedir(f->dir);
	free(f);
	reply_err(req, start, K_RELEASEDIR, 0);
}

static void share_statfs(fuse_req_t req, fuse_ino_t ino)
{
	int64_t start = arrive();
	struct statvfs st;
	if (fstatvfs(fd_of(ino), &st) != 0) {
		reply_err(req, start, K_STATFS, errno);
		return;
	}
	finish(start, K_STATFS, 0, 0);
	fuse_reply_statfs(req, &st);
	done();
}

static void share_access(fuse_req_t req, fuse_ino_t ino, int mask)
{
	int64_t start = arrive();
	char path[64];
	proc_path(path, sizeof path, fd_of(ino));
	reply_err(req, start, K_ACCESS, access(path, mask) == 0 ? 0 : errno);
}

static void make_entry(fuse_req_t req, int64_t start, enum kind kind, fuse_ino_t parent, const char *name,
		       int status)
{
	struct fuse_entry_param e;
	int error = status == 0 ? look_up(parent, name, &e) : errno;
	if (error) {
		reply_err(req, start, kind, error);
		return;
	}
	finish(start, kind, 0, 0);
	fuse_reply_entry(req, &e);
	done();
}

static void share_mkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode)
{
	int64_t start = arrive();
	make_entry(req, start, K_MKDIR, parent, name, mkdirat(fd_of(parent), name, mode));
}

static void share_unlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	int64_t start = arrive();
	reply_err(req, start, K_UNLINK, unlinkat(fd_of(parent), name, 0) == 0 ? 0 : errno);
}

static void share_rmdir(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	int64_t start = arrive();
	reply_err(req, start, K_RMDIR, unlinkat(fd_of(parent), name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

static void share_rename(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_ino_t newparent,
			 const char *newname, unsigned int flags)
{
	int64_t start = arrive();
	int status = renameat2(fd_of(parent), name, fd_of(newparent), newname, flags);
	reply_err(req, start, K_RENAME, status == 0 ? 0 : errno);
}

/* The share keeps no extended attributes; the kernel asks once and, told
 * so, asks no more. */
static void share_getxattr(fuse_req_t req, fuse_ino_t ino, const char *name, size_t size)
{
	(void)ino;
	(void)name;
	(void)size;
	reply_err(req, arrive(), K_XATTR, ENOSYS);
}

static void share_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size)
{
	(void)ino;
	(void)size;
	reply_err(req, arrive(), K_XATTR, ENOSYS);
}

/* ---- Start and end ----------------------------------------------------- */

/* Ends the share from the thread that configures it: the signal goes to
 * the threads of the loop, which then unmount the share in main. */
static void *give_up(void)
{
	exit_status = 2;
	sigset_t term;
	sigemptyset(&term);
	sigaddset(&term, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &term, NULL);
	kill(getpid(), SIGTERM);
	return NULL;
}

/* Once the kernel has the share: the readahead set exactly (the kernel
 * offers at most its own default at start, and takes more only through
 * /sys), the counters started afresh, and the ready file made. */
static void *configure(void *unused)
{
	(void)unused;
	struct stat st;
	if (stat(mountpoint, &st) != 0) {
		fprintf(stderr, "slow_share: %s: %s\n", mountpoint, strerror(errno));
		return give_up();
	}
	if (writeback_missing) {
		fprintf(stderr, "slow_share: this kernel's FUSE has no write-back cache\n");
		return give_up();
	}
	char path[128];
	snprintf(path, sizeof path, "/sys/class/bdi/%u:%u/read_ahead_kb", major(st.st_dev), minor(st.st_dev));
	FILE *ra = fopen(path, "w");
	if (!ra || fprintf(ra, "%u\n", opt.readahead_kib) < 0 || fclose(ra) != 0) {
		fprintf(stderr, "slow_share: cannot set the readahead in %s: %s\n", path, strerror(errno));
		return give_up();
	}
	reset_counters();
	if (opt.ready) {
		FILE *ready = fopen(opt.ready, "w");
		if (!ready || fclose(ready) != 0) {
			fprintf(stderr, "slow_share: cannot make %s: %s\n", opt.ready, strerror(errno));
			return give_up();
		}
	}
	return NULL;
}

static int take_argument(void *data, const char *arg, int key, struct fuse_args *outargs)
{
	(void)data;
	(void)outargs;
	if (key != FUSE_OPT_KEY_NONOPT)
		return 1;
	if (!backing)
		backing = arg;
	else if (!mountpoint)
		mountpoint = arg;
	else {
		fprintf(stderr, "slow_share: one backing folder and one mount point, not %s too\n", arg);
		return -1;
	}
	return 0;
}

static bool parse_number(const char *text, double *value)
{
	char *end;
	errno = 0;
	*value = strtod(text, &end);
	return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

int main(int argc, char **argv)
{
	struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
	if (fuse_opt_parse(&args, &opt, option_spec, take_argument) != 0)
		return 2;
	if (!backing || !mountpoint) {
		fprintf(stderr, "usage: slow_share [-o OPTION[,OPTION...]] BACKING MOUNTPOINT\n"
				"(the options are described at the top of slow_share.c)\n");
		return 2;
	}
	double value;
	if (opt.latency) {
		if (!parse_number(opt.latency, &value)) {
			fprintf(stderr, "slow_share: latency=%s: not a number of milliseconds\n", opt.latency);
			return 2;
		}
		latency_ns = (int64_t)(value * 1e6);
	}
	if (opt.bandwidth) {
		if (!parse_number(opt.bandwidth, &value) || value == 0) {
			fprintf(stderr, "slow_share: bandwidth=%s: not a number of MB/s\n", opt.bandwidth);
			return 2;
		}
		bytes_per_second = value * 1e6;
	}
	if (opt.threads < 2 || opt.max_background == 0) {
		fprintf(stderr, "slow_share: threads needs 2 or more, max_background 1 or more\n");
		return 2;
	}
	/* What the share needs of this machine, said before anything fails
	 * less clearly further on. */
	if (geteuid() != 0) {
		fprintf(stderr, "slow_share: needs root, to mount the share and set its readahead\n");
		return 2;
	}
	if (access("/dev/fuse", R_OK | W_OK) != 0) {
		fprintf(stderr, "slow_share: /dev/fuse: %s: FUSE is missing here (modprobe fuse; in a container, "
				"pass the device in, e.g. --device /dev/fuse --cap-add SYS_ADMIN)\n",
			strerror(errno));
		return 2;
	}
	root.fd = open(backing, O_PATH | O_DIRECTORY);
	if (root.fd < 0) {
		fprintf(stderr, "slow_share: %s: %s\n", backing, strerror(errno));
		return 2;
	}
	root.nlookup = 2;
	char real_mountpoint[PATH_MAX];
	if (!realpath(mountpoint, real_mountpoint)) {
		fprintf(stderr, "slow_share: %s: %s\n", mountpoint, strerror(errno));
		return 2;
	}
	mountpoint = real_mountpoint;

	/* The mount's own options: names in the mount table, and whoever may
	 * enter it (the benchmark runs as root, Wine's server too). */
	fuse_opt_add_arg(&args, "-o");
	fuse_opt_add_arg(&args, "fsname=slow_share,subtype=slow_share,allow_other");

	struct fuse_lowlevel_ops ops = {
		.init = share_init,
		.lookup = share_lookup,
		.forget = share_forget,
		.forget_multi = share_forget_multi,
		.getattr = share_getattr,
		.setattr = share_setattr,
		.open = share_open,
		.create = share_create,
		.read = share_read,
		.write = share_write,
		.flush = share_flush,
		.release = share_release,
		.fsync = share_fsync,
		.opendir = share_opendir,
		.readdir = share_readdir,
		.releasedir = share_releasedir,
		.statfs = share_statfs,
		.access = share_access,
		.mkdir = share_mkdir,
		.unlink = share_unlink,
		.rmdir = share_rmdir,
		.rename = share_rename,
		.getxattr = share_getxattr,
		.listxattr = share_listxattr,
	};
	/* Only a share that takes locks itself gets the kernel's lock
	 * requests; otherwise the client keeps its locks to itself. */
	if (opt.remote_locks)
		ops.flock = share_flock;
	if (opt.readdirplus)
		ops.readdirplus = share_readdirplus;

	struct fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, NULL);
	if (!se)
		return 2;
	if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, mountpoint) != 0) {
		fuse_session_destroy(se);
		return 2;
	}
	pthread_t configurer;
	if (pthread_create(&configurer, NULL, configure, NULL) != 0) {
		fprintf(stderr, "slow_share: cannot start a thread\n");
		fuse_session_unmount(se);
		fuse_session_destroy(se);
		return 2;
	}
	pthread_detach(configurer);

	/* A thread for each request in flight: each holds its request while
	 * it waits out the latency, so the idle ones are kept, not ended and
	 * started again for the next burst. */
	struct fuse_loop_config *loop = fuse_loop_cfg_create();
	fuse_loop_cfg_set_max_threads(loop, opt.threads);
	fuse_loop_cfg_set_idle_threads(loop, opt.threads);
	int status = fuse_session_loop_mt(se, loop);
	fuse_loop_cfg_destroy(loop);

	fuse_session_unmount(se);
	fuse_remove_signal_handlers(se);
	fuse_session_destroy(se);
	if (opt.stats)
		write_stats(opt.stats);
	fuse_opt_free_args(&args);
	if (exit_status)
		return exit_status;
	return status == 0 ? 0 : 1;
}
