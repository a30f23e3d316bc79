// Reads a data file whole, after checking what it is and how long, so that nothing a data directory holds
// can make the program wait or fill its memory.
#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <io.h>
#endif

namespace {

// Room for a reason, in characters: SDL 1.2 keeps no more than 128 of an error's text.
constexpr size_t reason_size = 128;
// Bytes read at a time.
constexpr size_t read_block = 65536;

#ifdef _WIN32
// Windows has no FIFOs or devices in a directory's listing to wait on, and no O_NONBLOCK.
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
// Opening a FIFO waits for a writer, a device may wait for its hardware: the open must not.
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// What a file that is not a regular one is, in words.
const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
#ifdef S_ISFIFO
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
#endif
#ifdef S_ISSOCK
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
#endif
    if (S_ISCHR(mode)) {
        return "a character device";
    }
#ifdef S_ISBLK
    if (S_ISBLK(mode)) {
        return "a block device";
    }
#endif
    return "an unknown kind of file";
}

// Whether the file of `mode` and `size` bytes may be read, with the reason as SDL's error if not.
bool readable_kind(mode_t mode, long long size, long long max_bytes)
{
    if (!S_ISREG(mode)) {
        SDL_SetError("%s, not a regular file", kind_of(mode));
        return false;
    }
    if (size == 0) {
        SDL_SetError("an empty file");
        return false;
    }
    if (size > max_bytes) {
        set_reason("%lld bytes, over the limit of %lld", size, max_bytes);
        return false;
    }
    return true;
}

} // namespace

void set_reason(const char *format, ...)
{
    char reason[reason_size];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    SDL_SetError("%s", reason);
}

namespace {

// read_data_file's reading, which may run out of memory.
bool read_whole(const char *name, long long max_bytes, std::vector<Uint8> *bytes)
{
    bytes->clear();
    // What the name leads to, first: a FIFO or a device is never opened at all.
    struct stat st;
    if (stat(name, &st) != 0) {
        SDL_SetError("%s", strerror(errno));
        return false;
    }
    if (!readable_kind(st.st_mode, st.st_size, max_bytes)) {
        return false;
    }
    const int fd = open(name, open_flags);
    if (fd < 0) {
        SDL_SetError("%s", strerror(errno));
        return false;
    }
    // The file opened may have replaced the one looked at.
    bool ok = fstat(fd, &st) == 0 && readable_kind(st.st_mode, st.st_size, max_bytes);
#ifndef _WIN32
    ok = ok && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
#endif
    // Read to its end, whatever it grows to meanwhile, but never past the limit.
    if (ok) {
        bytes->reserve(static_cast<size_t>(st.st_size));
    }
    while (ok) {
        const size_t at = bytes->size();
        if (static_cast<long long>(at) > max_bytes) {
            set_reason("over the limit of %lld bytes", max_bytes);
            ok = false;
            break;
        }
        bytes->resize(at + read_block);
        const auto got = read(fd, bytes->data() + at, static_cast<unsigned>(read_block));
        if (got < 0) {
            SDL_SetError("%s", strerror(errno));
            ok = false;
        }
        bytes->resize(at + static_cast<size_t>(got > 0 ? got : 0));
        if (got == 0) {
            break;
        }
    }
    close(fd);
    if (ok && bytes->empty()) {
        SDL_SetError("an empty file");
        ok = false;
    }
    if (!ok) {
        bytes->clear();
    }
    return ok;
}

} // namespace

bool read_data_file(const char *name, long long max_bytes, std::vector<Uint8> *bytes)
{
    try {
        return read_whole(name, max_bytes, bytes);
    } catch (const std::bad_alloc &) {
        // Out of memory is the file's refusal, with its reason, as any other.
        std::vector<Uint8>().swap(*bytes);
        SDL_SetError("out of memory");
        return false;
    }
}
