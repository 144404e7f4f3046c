// An LD_PRELOAD library that records the file-system calls a process makes below one folder, in
// the order they take effect, with every byte written. The crash-state builder replays the log.
//
//   CRASH_REC_ROOT=/abs/folder CRASH_REC_LOG=/abs/log  LD_PRELOAD=libcrash_recorder.so  program
//
// The log is one line per call ("op<TAB>field..."), paths with %, TAB, LF and CR escaped as %XX;
// the written bytes go to CRASH_REC_LOG.data and a line names their offset there. A program
// marks moments of its own with crash_rec_mark() (looked up with dlsym; absent without us).
// Calls that leave the folder's files in a way the log cannot describe (stdio streams opened for
// writing, O_TMPFILE) are logged as "unsupported", and the builder refuses such a log.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Bounds the per-descriptor tables. track(), tracked() and closedir() turn away numbers outside 0
// to 65535 before indexing, so calls on such a descriptor go straight to libc.
#define MAX_FDS 65536

// Absolute and without trailing slashes once init() has run; inside() compares against it as plain
// text.
static char g_root[PATH_MAX];
static size_t g_root_len;
// Stays -1 while recording is off, which is what active() and crash_rec_mark() test.
static int g_log = -1;
static int g_data = -1;
// Where the next recorded bytes will start in the .data file. It has to move in step with what is
// written there, so it changes only under g_lock.
static uint64_t g_data_off;
// Held across a real call and its log line, so that the log has the order in which recorded calls
// took effect. It must be recursive: dup() holds it while after_dup() calls tracked(), which takes
// it again.
static pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
static unsigned char g_tracked[MAX_FDS];
// Set while two_paths() or one_path() runs the real call, so that anything libc routes back into
// these wrappers (remove() may use unlink) is not logged a second time. Being per thread, it
// leaves the recording of other threads on.
static __thread int t_busy;

// For a libc function this makes a pointer real_X and a loader load_X that fills it on first use.
// RTLD_NEXT searches the libraries after this one; a plain lookup could find the wrapper here and
// recurse. The pointer is null until the loader has run, so load_X() has to come before real_X().
#define REAL(name, ret, ...)                                                 \
    static ret (*real_##name)(__VA_ARGS__);                                  \
    __attribute__((unused)) static void load_##name(void) {                  \
        if (!real_##name) real_##name = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, #name); \
    }

REAL(open, int, const char*, int, ...)
REAL(open64, int, const char*, int, ...)
REAL(openat, int, int, const char*, int, ...)
REAL(openat64, int, int, const char*, int, ...)
REAL(__open_2, int, const char*, int)
REAL(__open64_2, int, const char*, int)
REAL(__openat_2, int, int, const char*, int)
REAL(__openat64_2, int, int, const char*, int)
REAL(creat, int, const char*, mode_t)
REAL(creat64, int, const char*, mode_t)
REAL(write, ssize_t, int, const void*, size_t)
REAL(pwrite, ssize_t, int, const void*, size_t, off_t)
REAL(pwrite64, ssize_t, int, const void*, size_t, off_t)
REAL(writev, ssize_t, int, const struct iovec*, int)
REAL(ftruncate, int, int, off_t)
REAL(ftruncate64, int, int, off_t)
REAL(truncate, int, const char*, off_t)
REAL(truncate64, int, const char*, off_t)
REAL(fsync, int, int)
REAL(fdatasync, int, int)
REAL(sync, void, void)
REAL(syncfs, int, int)
REAL(rename, int, const char*, const char*)
REAL(renameat, int, int, const char*, int, const char*)
REAL(renameat2, int, int, const char*, int, const char*, unsigned int)
REAL(unlink, int, const char*)
REAL(unlinkat, int, int, const char*, int)
REAL(remove, int, const char*)
REAL(rmdir, int, const char*)
REAL(mkdir, int, const char*, mode_t)
REAL(mkdirat, int, int, const char*, mode_t)
REAL(link, int, const char*, const char*)
REAL(linkat, int, int, const char*, int, const char*, int)
REAL(close, int, int)
REAL(dup, int, int)
REAL(dup2, int, int, int)
REAL(dup3, int, int, int, int)
REAL(sendfile, ssize_t, int, int, off_t*, size_t)
REAL(sendfile64, ssize_t, int, int, off_t*, size_t)
REAL(copy_file_range, ssize_t, int, off_t*, int, off_t*, size_t, unsigned int)
REAL(fopen, FILE*, const char*, const char*)
REAL(closedir, int, DIR*)
REAL(fopen64, FILE*, const char*, const char*)

static ssize_t raw_write(int fd, const void* buf, size_t n) {
    // Goes to the kernel directly, because a call to write() would land in the wrapper below.
    return syscall(SYS_write, fd, buf, n);
}

// Carries on after a short write: if 4 of 10 bytes are taken, the next round passes the remaining
// 6. An interrupted call is simply repeated.
static void write_all_raw(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = raw_write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= (size_t)w;
    }
}

// Runs when the library is loaded. Without both variables, or with a relative root, g_log stays -1
// and the wrappers only pass calls through.
__attribute__((constructor)) static void init(void) {
    const char* root = getenv("CRASH_REC_ROOT");
    const char* log = getenv("CRASH_REC_LOG");
    if (!root || !log || root[0] != '/') return;
    // Trailing slashes are dropped so that inside() finds the separator right after the prefix:
    // "/tmp/x//" shrinks from 8 characters to 6.
    g_root_len = strlen(root);
    while (g_root_len > 1 && root[g_root_len - 1] == '/') --g_root_len;
    if (g_root_len >= sizeof g_root) return;
    memcpy(g_root, root, g_root_len);
    g_root[g_root_len] = 0;
    char data[PATH_MAX + 8];
    snprintf(data, sizeof data, "%s.data", log);
    // Opened by system call to stay out of the open wrappers. O_CLOEXEC keeps both descriptors
    // from programs started with exec, and truncating the data file matches g_data_off starting at
    // 0.
    g_log = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    g_data = (int)syscall(SYS_openat, AT_FDCWD, data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A log without its data file could not be replayed, so if either open fails recording stays
    // off.
    if (g_log < 0 || g_data < 0) g_log = -1;
}

static int active(void) { return g_log >= 0 && !t_busy; }

// Lexically normalised absolute form of `path` (relative to dirfd), into out.
static void absolute(int dirfd, const char* path, char* out, size_t cap) {
    // Has room for a base folder and a relative path of up to PATH_MAX each.
    char buf[PATH_MAX * 2];
    if (path[0] == '/') {
        snprintf(buf, sizeof buf, "%s", path);
    } else {
        char base[PATH_MAX] = "";
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) base[0] = 0;
        } else {
            char link[64];
            // The kernel shows the folder behind dirfd as a link here, which gives a path without
            // changing the working directory.
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            ssize_t n = readlink(link, base, sizeof base - 1);
            // readlink() does not terminate its result, so the length it returns places the zero;
            // a failure leaves the base empty.
            base[n > 0 ? n : 0] = 0;
        }
        snprintf(buf, sizeof buf, "%s/%s", base, path);
    }
    // Collapse "//", "/./" and "/x/../".
    size_t len = 0;
    out[0] = 0;
    const char* p = buf;
    while (*p) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* e = p;
        while (*e && *e != '/') ++e;
        size_t n = (size_t)(e - p);
        // "." adds nothing and ".." cuts the last component off again: "/a/b/../c" grows to
        // "/a/b", falls back to "/a" and ends as "/a/c". At the top ".." has nothing left to
        // remove.
        if (n == 1 && p[0] == '.') {
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && out[len - 1] != '/') --len;
            if (len > 0) --len;
            out[len] = 0;
        } else if (len + n + 2 < cap) {
            // The test above counts two bytes beyond the component, one for this slash and one for
            // the closing zero.
            out[len++] = '/';
            memcpy(out + len, p, n);
            len += n;
            out[len] = 0;
        }
        p = e;
    }
    // Input such as "/" or "/.." leaves no component, and the root folder still needs its slash.
    if (len == 0 && cap > 1) {
        out[0] = '/';
        out[1] = 0;
    }
}

static int inside(const char* abs) {
    // The character after the prefix decides: with root "/tmp/db", both "/tmp/db" and "/tmp/db/x"
    // are inside, while "/tmp/dbx" is not.
    return strncmp(abs, g_root, g_root_len) == 0 && (abs[g_root_len] == 0 || abs[g_root_len] == '/');
}

// Tab separates fields and LF ends a line, so neither may appear raw in a path. The percent sign
// is escaped too, which keeps decoding unambiguous: "a%b" becomes "a%25b". A byte can grow to
// three, and the caller has to provide that room.
static void put_escaped(char** w, const char* s) {
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            *w += sprintf(*w, "%%%02X", c);
        } else {
            *(*w)++ = (char)c;
        }
    }
}

// Writes one line: op, then the fields, each a number or a path (path fields start with '/').
static void emit(const char* op, const char* fmt, ...) {
    // Two normalised paths with every byte escaped stay below 6 * PATH_MAX, which leaves the rest
    // for the operation and its numbers.
    char line[PATH_MAX * 8];
    char* w = line;
    w += sprintf(w, "%s", op);
    va_list ap;
    va_start(ap, fmt);
    // One letter of fmt stands for one field: 'i' takes a long long, any other letter a string.
    // emit("dup", "ii", 3LL, 7LL) writes "dup", 3 and 7 with tabs between them, and an empty fmt
    // writes the operation alone.
    for (const char* f = fmt; *f; ++f) {
        *w++ = '\t';
        if (*f == 'i') {
            // The argument is read as a long long, so callers must cast; passing a plain int
            // through the variable arguments would be undefined.
            w += sprintf(w, "%lld", (long long)va_arg(ap, long long));
        } else {
            put_escaped(&w, va_arg(ap, const char*));
        }
    }
    va_end(ap);
    *w++ = '\n';
    write_all_raw(g_log, line, (size_t)(w - line));
}

// Device and inode together identify the file a descriptor named when track() was called;
// tracked() compares them later to notice a reused number.
static dev_t g_dev[MAX_FDS];
static ino_t g_ino[MAX_FDS];

// Changes only the tables; the matching "open", "dup" or "close" line is up to the caller.
// Switching off leaves the old device and inode in place, since they are not consulted while the
// flag is 0.
static void track(int fd, int on) {
    if (fd < 0 || fd >= MAX_FDS) return;
    g_tracked[fd] = (unsigned char)on;
    struct stat st;
    if (on && fstat(fd, &st) == 0) {
        g_dev[fd] = st.st_dev;
        g_ino[fd] = st.st_ino;
    }
}

// A descriptor closed where no wrapper sees it (closedir, fclose) may name another file now: the
// file it names is checked before a call on it is logged.
static int tracked(int fd) {
    // Untracked descriptors leave here without the lock or an fstat(), which keeps unrelated I/O
    // cheap.
    if (fd < 0 || fd >= MAX_FDS || !g_tracked[fd]) return 0;
    pthread_mutex_lock(&g_lock);
    struct stat st;
    int same = fstat(fd, &st) == 0 && st.st_dev == g_dev[fd] && st.st_ino == g_ino[fd];
    // The flag is read again under the lock because another thread may have cleared it meanwhile,
    // and the close should be logged once. Example: 5 was opened below the root, closed by
    // fclose() and reused for a socket; the next write to 5 logs "close 5" and then passes through
    // unrecorded.
    if (!same && g_tracked[fd]) {
        g_tracked[fd] = 0;
        emit("close", "i", (long long)fd);
    }
    pthread_mutex_unlock(&g_lock);
    return same;
}

// The caller holds g_lock, otherwise the bytes of two threads could mix and the offsets would no
// longer fit. The line names the data offset before it advances: writes of 10 and then 4 bytes are
// logged with 0 and 10, and g_data_off ends at 14.
static void record_bytes(int fd, long long offset, const void* buf, size_t n) {
    emit("write", "iiii", (long long)fd, offset, (long long)n, (long long)g_data_off);
    write_all_raw(g_data, (const char*)buf, n);
    g_data_off += n;
}

static int do_open(int dirfd, const char* path, int flags, mode_t mode, int fortified) {
    char abs[PATH_MAX];
    // A null path is left for the real call to judge, as absolute() would read from it.
    int rec = active() && path;
    if (rec) {
        absolute(dirfd, path, abs, sizeof abs);
        rec = inside(abs);
    }
    int fd;
    if (!rec) {
        load_openat();
        // The fortified entry point takes no mode; going through it keeps libc's own check that a
        // creating open was given one.
        return fortified ? (load___openat_2(), real___openat_2(dirfd, path, flags))
                         : real_openat(dirfd, path, flags, mode);
    }
    pthread_mutex_lock(&g_lock);
    struct stat st;
    // Has to be asked before the open, since afterwards the file exists either way. The lock keeps
    // other recorded calls from creating it in between.
    int existed = lstat(abs, &st) == 0;
    load_openat();
    fd = real_openat(dirfd, path, flags, mode);
    // The bookkeeping below makes system calls of its own that can overwrite errno, and the
    // program must see the value its own call left.
    int saved = errno;
    if (fd >= 0) {
        // O_TMPFILE includes the bit of O_DIRECTORY, so the full mask is compared; a simple
        // non-zero test would also catch a folder opened with O_DIRECTORY.
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            emit("unsupported", "ss", "O_TMPFILE", abs);
        } else {
            // Tracked whatever the access mode, because a folder is opened read-only and its fsync
            // still has to be logged.
            track(fd, 1);
            // The third field is 1 only if this call made the file: O_CREAT on an existing path
            // gives 0, on a new one 1.
            emit("open", "iiis", (long long)fd, (long long)flags,
                 (long long)(!existed && (flags & O_CREAT)), abs);
        }
    }
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
    // The mode is passed only with these flags; fetching an argument that was not given would be
    // undefined.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags, m, 0);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags, m, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags, m, 0);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags, m, 0);
}
int __open_2(const char* path, int flags) { return do_open(AT_FDCWD, path, flags, 0, 1); }
int __open64_2(const char* path, int flags) { return do_open(AT_FDCWD, path, flags, 0, 1); }
int __openat_2(int dirfd, const char* path, int flags) { return do_open(dirfd, path, flags, 0, 1); }
int __openat64_2(int dirfd, const char* path, int flags) {
    return do_open(dirfd, path, flags, 0, 1);
}
int creat(const char* path, mode_t mode) {
    // creat() is defined as an open with these flags, so its log line looks the same as that of
    // the equivalent open().
    return do_open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, 0);
}
int creat64(const char* path, mode_t mode) {
    return do_open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, 0);
}

static FILE* do_fopen(FILE* (*real)(const char*, const char*), const char* path, const char* mode) {
    // 'w', 'a' and '+' cover the modes that can write, "r+" among them; a stream that only reads
    // changes nothing and is not logged.
    if (active() && path && mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'))) {
        char abs[PATH_MAX];
        absolute(AT_FDCWD, path, abs, sizeof abs);
        if (inside(abs)) {
            pthread_mutex_lock(&g_lock);
            emit("unsupported", "ss", "fopen for writing", abs);
            pthread_mutex_unlock(&g_lock);
        }
    }
    return real(path, mode);
}
FILE* fopen(const char* path, const char* mode) {
    load_fopen();
    return do_fopen(real_fopen, path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    load_fopen64();
    return do_fopen(real_fopen64, path, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
    load_write();
    if (!active() || !tracked(fd)) return real_write(fd, buf, n);
    pthread_mutex_lock(&g_lock);
    ssize_t r = real_write(fd, buf, n);
    int saved = errno;
    // After the write the position stands just past the new bytes, so subtracting r gives their
    // start. This also holds for O_APPEND: 5 bytes added to a file of 100 leave the position at
    // 105, and 100 is logged. Only the r bytes that were accepted are recorded, and a failed or
    // empty write leaves no line.
    if (r > 0) record_bytes(fd, (long long)lseek(fd, 0, SEEK_CUR) - r, buf, (size_t)r);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

static ssize_t do_pwrite(ssize_t (*real)(int, const void*, size_t, off_t), int fd,
                         const void* buf, size_t n, off_t off) {
    if (!active() || !tracked(fd)) return real(fd, buf, n, off);
    pthread_mutex_lock(&g_lock);
    ssize_t r = real(fd, buf, n, off);
    int saved = errno;
    if (r > 0) record_bytes(fd, (long long)off, buf, (size_t)r);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    load_pwrite();
    return do_pwrite(real_pwrite, fd, buf, n, off);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    load_pwrite64();
    return do_pwrite(real_pwrite64, fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    load_writev();
    if (!active() || !tracked(fd)) return real_writev(fd, iov, cnt);
    pthread_mutex_lock(&g_lock);
    ssize_t r = real_writev(fd, iov, cnt);
    int saved = errno;
    if (r > 0) {
        // The total may be short, so it is handed out over the buffers in order. With lengths 4, 0
        // and 6, r = 7 and an end position of 27, the lines are 4 bytes at 20 and 3 bytes at 24.
        long long off = (long long)lseek(fd, 0, SEEK_CUR) - r;
        size_t left = (size_t)r;
        for (int i = 0; i < cnt && left > 0; ++i) {
            size_t n = iov[i].iov_len < left ? iov[i].iov_len : left;
            if (n == 0) continue;
            record_bytes(fd, off, iov[i].iov_base, n);
            off += (long long)n;
            left -= n;
        }
    }
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

// Bytes copied in the kernel: read back from the source, where they came from.
static void record_copy(int out_fd, long long out_off, int in_fd, long long in_off, ssize_t n) {
    char buf[65536];
    long long done = 0;
    while (done < n) {
        size_t want = (size_t)(n - done) < sizeof buf ? (size_t)(n - done) : sizeof buf;
        // pread() leaves the position of in_fd alone, which the program may go on using. A copy of
        // 150000 bytes is read as 65536, 65536 and 18928, if no read comes back short.
        ssize_t got = pread(in_fd, buf, want, (off_t)(in_off + done));
        if (got <= 0) {
            // Without the bytes the write cannot be described, so the log is marked as one the
            // builder refuses.
            emit("unsupported", "ss", "unreadable copy source", "/");
            return;
        }
        record_bytes(out_fd, out_off + done, buf, (size_t)got);
        done += got;
    }
}

static ssize_t do_sendfile(ssize_t (*real)(int, int, off_t*, size_t), int out_fd, int in_fd,
                           off_t* off, size_t n) {
    if (!active() || !tracked(out_fd)) return real(out_fd, in_fd, off, n);
    pthread_mutex_lock(&g_lock);
    // Both offsets are taken before the call, which moves them on. A null off means that the
    // source is read from its own file position.
    long long in_off = off ? (long long)*off : (long long)lseek(in_fd, 0, SEEK_CUR);
    long long out_off = (long long)lseek(out_fd, 0, SEEK_CUR);
    ssize_t r = real(out_fd, in_fd, off, n);
    int saved = errno;
    if (r > 0) record_copy(out_fd, out_off, in_fd, in_off, r);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}
ssize_t sendfile(int out_fd, int in_fd, off_t* off, size_t n) {
    load_sendfile();
    return do_sendfile(real_sendfile, out_fd, in_fd, off, n);
}
ssize_t sendfile64(int out_fd, int in_fd, off_t* off, size_t n) {
    load_sendfile64();
    return do_sendfile(real_sendfile64, out_fd, in_fd, off, n);
}
ssize_t copy_file_range(int in_fd, off_t* in_off, int out_fd, off_t* out_off, size_t n,
                        unsigned int flags) {
    load_copy_file_range();
    if (!active() || !tracked(out_fd)) return real_copy_file_range(in_fd, in_off, out_fd, out_off, n, flags);
    pthread_mutex_lock(&g_lock);
    // Either pointer may be null, independently of the other; the position of that descriptor is
    // then used and advanced by the call. Only the target needs to be tracked, since the copied
    // bytes themselves go into the data file.
    long long io = in_off ? (long long)*in_off : (long long)lseek(in_fd, 0, SEEK_CUR);
    long long oo = out_off ? (long long)*out_off : (long long)lseek(out_fd, 0, SEEK_CUR);
    ssize_t r = real_copy_file_range(in_fd, in_off, out_fd, out_off, n, flags);
    int saved = errno;
    if (r > 0) record_copy(out_fd, oo, in_fd, io, r);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

static int do_ftruncate(int (*real)(int, off_t), int fd, off_t len) {
    if (!active() || !tracked(fd)) return real(fd, len);
    pthread_mutex_lock(&g_lock);
    int r = real(fd, len);
    int saved = errno;
    if (r == 0) emit("trunc", "ii", (long long)fd, (long long)len);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}
int ftruncate(int fd, off_t len) {
    load_ftruncate();
    return do_ftruncate(real_ftruncate, fd, len);
}
int ftruncate64(int fd, off_t len) {
    load_ftruncate64();
    return do_ftruncate(real_ftruncate64, fd, len);
}

static int do_truncate(int (*real)(const char*, off_t), const char* path, off_t len) {
    char abs[PATH_MAX];
    if (!active() || !path) return real(path, len);
    absolute(AT_FDCWD, path, abs, sizeof abs);
    if (!inside(abs)) return real(path, len);
    pthread_mutex_lock(&g_lock);
    int r = real(path, len);
    int saved = errno;
    // There is no descriptor to refer to here, so this has an operation of its own that carries
    // the path.
    if (r == 0) emit("truncp", "si", abs, (long long)len);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}
int truncate(const char* path, off_t len) {
    load_truncate();
    return do_truncate(real_truncate, path, len);
}
int truncate64(const char* path, off_t len) {
    load_truncate64();
    return do_truncate(real_truncate64, path, len);
}

// The line is written only after the real call succeeded, as nothing is promised before that. The
// lock is held meanwhile, so no other recorded write can be logged between the sync and its line
// and wrongly count as covered by it.
static int do_sync_fd(int (*real)(int), int fd) {
    if (!active() || !tracked(fd)) return real(fd);
    pthread_mutex_lock(&g_lock);
    int r = real(fd);
    int saved = errno;
    if (r == 0) emit("fsync", "i", (long long)fd);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}
int fsync(int fd) {
    load_fsync();
    return do_sync_fd(real_fsync, fd);
}
int fdatasync(int fd) {
    load_fdatasync();
    // Logged as "fsync" as well, so the log does not tell the two apart.
    return do_sync_fd(real_fdatasync, fd);
}
void sync(void) {
    load_sync();
    if (!active()) {
        real_sync();
        return;
    }
    pthread_mutex_lock(&g_lock);
    real_sync();
    emit("sync", "");
    pthread_mutex_unlock(&g_lock);
}
int syncfs(int fd) {
    load_syncfs();
    if (!active()) return real_syncfs(fd);
    pthread_mutex_lock(&g_lock);
    int r = real_syncfs(fd);
    int saved = errno;
    if (r == 0) emit("sync", "");
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

// A call on two paths, logged when either lies below the root.
static int two_paths(const char* op, int (*call)(void*), void* ctx, int dfd1, const char* p1,
                     int dfd2, const char* p2) {
    char a[PATH_MAX], b[PATH_MAX];
    if (!active() || !p1 || !p2) return call(ctx);
    absolute(dfd1, p1, a, sizeof a);
    absolute(dfd2, p2, b, sizeof b);
    // One path inside is enough, because a rename into or out of the root changes its entries too;
    // both paths are then logged in full.
    if (!inside(a) && !inside(b)) return call(ctx);
    pthread_mutex_lock(&g_lock);
    t_busy = 1;
    int r = call(ctx);
    t_busy = 0;
    int saved = errno;
    if (r == 0) emit(op, "ss", a, b);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

// Runs a call on one path through `call` and logs it if it succeeded. `ctx` is handed on untouched
// and must be the struct that `call` expects.
static int one_path(const char* op, int (*call)(void*), void* ctx, int dfd, const char* p) {
    char a[PATH_MAX];
    if (!active() || !p) return call(ctx);
    absolute(dfd, p, a, sizeof a);
    if (!inside(a)) return call(ctx);
    pthread_mutex_lock(&g_lock);
    struct stat st;
    // Looked up before the call, because a removed entry can no longer be examined. lstat() does
    // not follow links, so a link to a folder counts as a non-folder, just as remove() treats it.
    int is_dir = lstat(a, &st) == 0 && S_ISDIR(st.st_mode);
    t_busy = 1;
    int r = call(ctx);
    t_busy = 0;
    int saved = errno;
    // "remove" is replaced by what the call did, "rmdir" or "unlink"; other operations keep their
    // name.
    if (r == 0) emit(strcmp(op, "remove") == 0 ? (is_dir ? "rmdir" : "unlink") : op, "s", a);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

// Carries the arguments of one call through the void pointer of two_paths() and one_path(), so
// that the c_ functions below share one signature. The wrappers set only the members their call
// uses and the initialiser zeroes the rest. It lives on the wrapper's stack, which is enough
// because the call is made before the wrapper returns.
struct args {
    int d1, d2, flags;
    const char *p1, *p2;
    unsigned int uflags;
    mode_t mode;
};

static int c_rename(void* v) {
    struct args* a = v;
    load_rename();
    return real_rename(a->p1, a->p2);
}
static int c_renameat(void* v) {
    struct args* a = v;
    load_renameat();
    return real_renameat(a->d1, a->p1, a->d2, a->p2);
}
static int c_renameat2(void* v) {
    struct args* a = v;
    load_renameat2();
    return real_renameat2(a->d1, a->p1, a->d2, a->p2, a->uflags);
}
static int c_link(void* v) {
    struct args* a = v;
    load_link();
    return real_link(a->p1, a->p2);
}
static int c_linkat(void* v) {
    struct args* a = v;
    load_linkat();
    return real_linkat(a->d1, a->p1, a->d2, a->p2, a->flags);
}
static int c_unlink(void* v) {
    struct args* a = v;
    load_unlink();
    return real_unlink(a->p1);
}
static int c_unlinkat(void* v) {
    struct args* a = v;
    load_unlinkat();
    return real_unlinkat(a->d1, a->p1, a->flags);
}
static int c_remove(void* v) {
    struct args* a = v;
    load_remove();
    return real_remove(a->p1);
}
static int c_rmdir(void* v) {
    struct args* a = v;
    load_rmdir();
    return real_rmdir(a->p1);
}
static int c_mkdir(void* v) {
    struct args* a = v;
    load_mkdir();
    return real_mkdir(a->p1, a->mode);
}
static int c_mkdirat(void* v) {
    struct args* a = v;
    load_mkdirat();
    return real_mkdirat(a->d1, a->p1, a->mode);
}

int rename(const char* o, const char* n) {
    struct args a = {.p1 = o, .p2 = n};
    return two_paths("rename", c_rename, &a, AT_FDCWD, o, AT_FDCWD, n);
}
int renameat(int d1, const char* o, int d2, const char* n) {
    struct args a = {.d1 = d1, .d2 = d2, .p1 = o, .p2 = n};
    return two_paths("rename", c_renameat, &a, d1, o, d2, n);
}
int renameat2(int d1, const char* o, int d2, const char* n, unsigned int flags) {
    struct args a = {.d1 = d1, .d2 = d2, .p1 = o, .p2 = n, .uflags = flags};
    // RENAME_EXCHANGE swaps two names; the log has no such step.
    if (flags & 2) {
        pthread_mutex_lock(&g_lock);
        if (active()) emit("unsupported", "ss", "RENAME_EXCHANGE", o);
        pthread_mutex_unlock(&g_lock);
    }
    return two_paths("rename", c_renameat2, &a, d1, o, d2, n);
}
int link(const char* o, const char* n) {
    struct args a = {.p1 = o, .p2 = n};
    return two_paths("link", c_link, &a, AT_FDCWD, o, AT_FDCWD, n);
}
int linkat(int d1, const char* o, int d2, const char* n, int flags) {
    struct args a = {.d1 = d1, .d2 = d2, .p1 = o, .p2 = n, .flags = flags};
    // With this flag the source may be d1 itself with an empty path, and then there is no source
    // name to log.
    if (flags & AT_EMPTY_PATH) {
        pthread_mutex_lock(&g_lock);
        if (active()) emit("unsupported", "ss", "linkat AT_EMPTY_PATH", n);
        pthread_mutex_unlock(&g_lock);
    }
    return two_paths("link", c_linkat, &a, d1, o, d2, n);
}
int unlink(const char* p) {
    struct args a = {.p1 = p};
    return one_path("unlink", c_unlink, &a, AT_FDCWD, p);
}
int unlinkat(int d, const char* p, int flags) {
    struct args a = {.d1 = d, .p1 = p, .flags = flags};
    // unlinkat() removes files and folders alike; the flag tells which, so the log line can name
    // the operation without a lookup.
    return one_path((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", c_unlinkat, &a, d, p);
}
int remove(const char* p) {
    struct args a = {.p1 = p};
    return one_path("remove", c_remove, &a, AT_FDCWD, p);
}
int rmdir(const char* p) {
    struct args a = {.p1 = p};
    return one_path("rmdir", c_rmdir, &a, AT_FDCWD, p);
}
int mkdir(const char* p, mode_t mode) {
    struct args a = {.p1 = p, .mode = mode};
    return one_path("mkdir", c_mkdir, &a, AT_FDCWD, p);
}
int mkdirat(int d, const char* p, mode_t mode) {
    struct args a = {.d1 = d, .p1 = p, .mode = mode};
    return one_path("mkdir", c_mkdirat, &a, d, p);
}

int close(int fd) {
    load_close();
    if (!active() || !tracked(fd)) return real_close(fd);
    pthread_mutex_lock(&g_lock);
    // The number is free again as soon as this returns. With the lock held, another thread whose
    // open receives the same number cannot log its "open" before the "close" below.
    int r = real_close(fd);
    int saved = errno;
    track(fd, 0);
    // Written whatever the result, because Linux gives the number up even when close() reports an
    // error such as EINTR.
    emit("close", "i", (long long)fd);
    pthread_mutex_unlock(&g_lock);
    errno = saved;
    return r;
}

// The caller holds g_lock. The new number refers to the same open file, so it is tracked in its
// own right and the log ties it to the old one; a failed dup or an untracked source leaves no
// trace.
static int after_dup(int old, int fd) {
    if (fd >= 0 && active() && tracked(old)) {
        track(fd, 1);
        emit("dup", "ii", (long long)old, (long long)fd);
    }
    return fd;
}
int dup(int old) {
    load_dup();
    pthread_mutex_lock(&g_lock);
    int fd = after_dup(old, real_dup(old));
    pthread_mutex_unlock(&g_lock);
    return fd;
}
int dup2(int old, int nfd) {
    load_dup2();
    pthread_mutex_lock(&g_lock);
    // dup2() closes nfd itself, without a call to close() that could be recorded, so that line is
    // written here. With nfd equal to old nothing is closed.
    if (active() && tracked(nfd) && nfd != old) {
        track(nfd, 0);
        emit("close", "i", (long long)nfd);
    }
    int fd = after_dup(old, real_dup2(old, nfd));
    pthread_mutex_unlock(&g_lock);
    return fd;
}
int dup3(int old, int nfd, int flags) {
    load_dup3();
    pthread_mutex_lock(&g_lock);
    // As in dup2(), except that equal numbers make dup3() fail; the descriptor stays open then, so
    // no close is logged.
    if (active() && tracked(nfd) && nfd != old) {
        track(nfd, 0);
        emit("close", "i", (long long)nfd);
    }
    int fd = after_dup(old, real_dup3(old, nfd, flags));
    pthread_mutex_unlock(&g_lock);
    return fd;
}

// Not static, so that the program can find it with dlsym(). Taking the lock places the mark
// between whole operations, never between a call and its line.
void crash_rec_mark(const char* text) {
    if (g_log < 0) return;
    pthread_mutex_lock(&g_lock);
    emit("mark", "s", text);
    pthread_mutex_unlock(&g_lock);
}

int closedir(DIR* d) {
    load_closedir();
    // Read before real_closedir() frees the stream; a null stream gives -1 and goes on to the real
    // call unlogged.
    int fd = d ? dirfd(d) : -1;
    if (active() && fd >= 0 && fd < MAX_FDS && g_tracked[fd]) {
        pthread_mutex_lock(&g_lock);
        // libc closes the descriptor internally, so it is released here. Doing this before the
        // real call means the number is still taken, and no other thread can log an "open" for it
        // ahead of this line.
        g_tracked[fd] = 0;
        emit("close", "i", (long long)fd);
        pthread_mutex_unlock(&g_lock);
    }
    return real_closedir(d);
}
