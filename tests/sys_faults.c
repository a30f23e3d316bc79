/* Preloaded into the real program or the recorder: faults of the system under it, each asked for by a
 * variable. FAULTS_FIFO=NAME puts a FIFO in place of the file NAME (a base name) the moment the program
 * opens it, after any look it took at it; FAULTS_EIO=NAME cuts the first read of that file short and fails
 * the second with EIO, later reads going on as usual; FAULTS_HOLD_ALARM=1 arms no alarm; FAULTS_RENAME=NAME
 * fails the first rename onto NAME with EIO; FAULTS_NO_LINK=1 fails every hard link with EPERM, as a file
 * system without them does. With FAULTS_LOG=PATH, each fault done and each alarm asked for is a line there
 * ("fifo NAME", "eio NAME", "rename NAME", "alarm SECONDS"). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interpose.h"

static const char who[] = "sys_faults";

/* Bytes the first read of the FAULTS_EIO file returns at most. */
#define EIO_FIRST_BYTES 1000

/* The descriptor open on the FAULTS_EIO file, or -1; the reads of it so far. */
static int eio_fd = -1;
static int eio_reads = 0;
/* Whether the FIFO has been put in place, and the rename failed, already: each fault is done once. */
static int fifo_done = 0;
static int rename_done = 0;

/* The next definitions of the calls interposed, found when the library is loaded: the alarm is asked for
 * in a signal handler, where dlsym may not be called. */
typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
static open_fn next_open, next_open64;
static openat_fn next_openat, next_openat64;
static int (*next_close)(int);
static ssize_t (*next_read)(int, void *, size_t);
static unsigned (*next_alarm)(unsigned);
static int (*next_rename)(const char *, const char *);
static int (*next_link)(const char *, const char *);
static int (*next_linkat)(int, const char *, int, const char *, int);

__attribute__((constructor)) static void find_next(void)
{
    next_open = (open_fn)interpose_next(who, "open");
    next_open64 = (open_fn)interpose_next(who, "open64");
    next_openat = (openat_fn)interpose_next(who, "openat");
    next_openat64 = (openat_fn)interpose_next(who, "openat64");
    next_close = (int (*)(int))interpose_next(who, "close");
    next_read = (ssize_t(*)(int, void *, size_t))interpose_next(who, "read");
    next_alarm = (unsigned (*)(unsigned))interpose_next(who, "alarm");
    next_rename = (int (*)(const char *, const char *))interpose_next(who, "rename");
    next_link = (int (*)(const char *, const char *))interpose_next(who, "link");
    next_linkat = (int (*)(int, const char *, int, const char *, int))interpose_next(who, "linkat");
}

/* Room for one line of the log, in bytes. */
#define LOG_LINE_BYTES 4096

/* Appends "what detail" as a line to the log, with calls safe in a signal handler. */
static void log_line(const char *what, const char *detail)
{
    const char *path = getenv("FAULTS_LOG");
    if (path == NULL) {
        return;
    }
    char line[LOG_LINE_BYTES];
    const size_t a = strlen(what);
    const size_t b = strlen(detail);
    if (a + b + 2 > sizeof(line)) {
        return;
    }
    memcpy(line, what, a);
    line[a] = ' ';
    memcpy(line + a + 1, detail, b);
    line[a + 1 + b] = '\n';
    const int fd = next_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const ssize_t written = write(fd, line, a + b + 2);
        (void)written;
        next_close(fd);
    }
}

/* Whether the variable `var` names the file `path` leads to, by its base name. */
static int names(const char *var, const char *path)
{
    const char *name = getenv(var);
    if (name == NULL || name[0] == '\0' || path == NULL) {
        return 0;
    }
    const char *slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

/* Before an open of `path` (relative to `dirfd`): the FIFO put in its place if asked for. */
static void before_open(int dirfd, const char *path)
{
    if (!fifo_done && names("FAULTS_FIFO", path)) {
        fifo_done = 1;
        if (unlinkat(dirfd, path, 0) == 0 && mkfifoat(dirfd, path, 0644) == 0) {
            log_line("fifo", path);
        }
    }
}

/* After an open: the descriptor of the FAULTS_EIO file kept. */
static int after_open(const char *path, int fd)
{
    if (fd >= 0 && names("FAULTS_EIO", path)) {
        eio_fd = fd;
        eio_reads = 0;
    }
    return fd;
}

#define OPEN_LIKE(name)                                                                                      \
    int name(const char *path, int flags, ...)                                                               \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;                 \
        va_end(args);                                                                                        \
        before_open(AT_FDCWD, path);                                                                         \
        return after_open(path, next_##name(path, flags, mode));                                             \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                                    \
    int name(int dirfd, const char *path, int flags, ...)                                                    \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;                 \
        va_end(args);                                                                                        \
        before_open(dirfd, path);                                                                            \
        return after_open(path, next_##name(dirfd, path, flags, mode));                                      \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* The fortified opens, which take no mode. */
int __open_2(const char *path, int flags)
{
    return open(path, flags);
}
int __open64_2(const char *path, int flags)
{
    return open64(path, flags);
}

int close(int fd)
{
    if (fd == eio_fd) {
        eio_fd = -1;
    }
    return next_close(fd);
}

ssize_t read(int fd, void *buf, size_t n)
{
    if (fd >= 0 && fd == eio_fd) {
        eio_reads++;
        if (eio_reads == 1 && n > EIO_FIRST_BYTES) {
            n = EIO_FIRST_BYTES;
        } else if (eio_reads == 2) {
            log_line("eio", getenv("FAULTS_EIO"));
            errno = EIO;
            return -1;
        }
    }
    return next_read(fd, buf, n);
}

ssize_t __read_chk(int fd, void *buf, size_t n, size_t room)
{
    (void)room;
    return read(fd, buf, n);
}

unsigned alarm(unsigned seconds)
{
    /* The seconds in decimal, written from the end. */
    char text[16];
    char *at = text + sizeof(text) - 1;
    *at = '\0';
    unsigned left = seconds;
    do {
        *--at = (char)('0' + left % 10);
        left /= 10;
    } while (left > 0);
    log_line("alarm", at);
    const char *hold = getenv("FAULTS_HOLD_ALARM");
    if (hold != NULL && strcmp(hold, "1") == 0) {
        return 0;
    }
    return next_alarm(seconds);
}

int rename(const char *from, const char *to)
{
    if (!rename_done && names("FAULTS_RENAME", to)) {
        rename_done = 1;
        log_line("rename", to);
        errno = EIO;
        return -1;
    }
    return next_rename(from, to);
}

/* Whether hard links are to fail. */
static int no_links(void)
{
    const char *v = getenv("FAULTS_NO_LINK");
    return v != NULL && strcmp(v, "1") == 0;
}

int link(const char *from, const char *to)
{
    if (no_links()) {
        errno = EPERM;
        return -1;
    }
    return next_link(from, to);
}

int linkat(int fromdir, const char *from, int todir, const char *to, int flags)
{
    if (no_links()) {
        errno = EPERM;
        return -1;
    }
    return next_linkat(fromdir, from, todir, to, flags);
}
