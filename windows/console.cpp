// Gives the Windows program's standard output and error to the console it was started from, or keeps them
// for a message box when nobody can see them.
#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "show.h"

namespace {

// The most of the unseen text kept for the message box, in bytes; the failure's own lines come last, so the
// last bytes are kept. The pipe's buffer, in bytes.
constexpr size_t kept_max = 4096;
constexpr unsigned pipe_bytes = 4096;
// How long the failure waits for the reader to take the last of the text, in milliseconds: the pipe's write
// ends are closed first, so it is there at once unless something still holds one.
constexpr DWORD reader_wait_ms = 5000;

// The read end of the pipe that the unseen streams write into, or -1 when every stream reaches someone; its
// write end, until each stream has a copy of it.
int unseen_fd = -1;
int write_fd = -1;
// The thread that reads it, so that no write ever waits on a full pipe.
HANDLE reader = nullptr;
// What it has read (the last kept_max bytes), under its lock.
std::string unseen_text;
CRITICAL_SECTION unseen_lock;

DWORD WINAPI read_unseen(void *)
{
    char buf[512];
    int n;
    while ((n = _read(unseen_fd, buf, sizeof(buf))) > 0) {
        EnterCriticalSection(&unseen_lock);
        unseen_text.append(buf, static_cast<size_t>(n));
        if (unseen_text.size() > kept_max) {
            unseen_text.erase(0, unseen_text.size() - kept_max);
        }
        LeaveCriticalSection(&unseen_lock);
    }
    return 0;
}

// Whether a standard handle is a file or a pipe: the shell's redirection, or a parent reading the text.
bool redirected(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Whether a standard handle is a console this process may write to.
bool console(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Makes a stream that the C runtime started without a descriptor (-2: the program got no standard handles),
// which some runtimes' freopen refuses, the stream `opened` is, as SDL's own redirection does it.
bool take_over(FILE *stream, FILE *opened)
{
    if (opened == nullptr) {
        return false;
    }
    *stream = *opened;
    return true;
}

// Reopens a stream on the console the process is attached to.
bool reopen_on_console(FILE *stream)
{
    const char console_out[] = "CONOUT$";
    if (_fileno(stream) < 0) {
        return take_over(stream, fopen(console_out, "w"));
    }
    return freopen(console_out, "w", stream) != nullptr;
}

// The streams pointed at the pipe, and how many.
FILE *unseen_streams[2];
int unseen_count = 0;

// Points a C stream at the pipe the reader empties, made with the reader on the first stream: unbuffered,
// so that the two streams' text arrives in the order it was printed.
void keep_unseen(FILE *stream)
{
    if (unseen_fd < 0) {
        int fds[2];
        if (_pipe(fds, pipe_bytes, _O_BINARY | _O_NOINHERIT) != 0) {
            return;
        }
        InitializeCriticalSection(&unseen_lock);
        unseen_fd = fds[0];
        write_fd = fds[1];
        reader = CreateThread(nullptr, 0, read_unseen, nullptr, 0, nullptr);
        if (reader == nullptr) {
            _close(fds[0]);
            _close(fds[1]);
            unseen_fd = -1;
            return;
        }
    }
    if (_fileno(stream) >= 0) {
        if (_dup2(write_fd, _fileno(stream)) != 0) {
            return;
        }
    } else if (!take_over(stream, _fdopen(_dup(write_fd), "wb"))) {
        return;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    unseen_streams[unseen_count++] = stream;
}

} // namespace

void windows_console_start()
{
    // Fails where the parent has no console (Explorer), and where this process already shares one (Wine gives
    // a GUI program the console of the program that starts it).
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    const struct {
        FILE *stream;
        DWORD handle;
    } streams[] = {
        {stdout, STD_OUTPUT_HANDLE},
        {stderr, STD_ERROR_HANDLE },
    };
    for (const auto &s : streams) {
        if (redirected(s.handle) || (!attached && console(s.handle))) {
            continue; // already reaches a file, a pipe or a console
        }
        if (attached && reopen_on_console(s.stream)) {
            continue;
        }
        keep_unseen(s.stream);
    }
    // The streams have their own descriptors of the pipe now.
    if (unseen_fd >= 0) {
        _close(write_fd);
    }
}

void windows_console_show_failure()
{
    if (unseen_fd < 0) {
        return;
    }
    // The pipe's write ends closed, the reader meets the end of the text.
    for (int i = 0; i < unseen_count; i++) {
        _close(_fileno(unseen_streams[i]));
    }
    WaitForSingleObject(reader, reader_wait_ms);
    EnterCriticalSection(&unseen_lock);
    const std::string text = unseen_text;
    LeaveCriticalSection(&unseen_lock);
    MessageBoxA(nullptr, text.c_str(), SHOW_TITLE, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
