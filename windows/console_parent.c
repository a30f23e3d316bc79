/* Stands in for a Command Prompt window in the Wine tests: a console of its own, a program started from it
 * as cmd starts a windowed one on Windows (no console of the child's own, no standard handles handed on),
 * and, once that program has ended, what the console shows, row by row, on this program's standard output,
 * then "exit N" with its exit code. Under Wine a windowed program started by cmd shares cmd's console or
 * pipes; this is the case that only attaching to the parent's console reaches.
 *
 * usage: console_parent PROGRAM [ARGUMENTS...]   (exits with PROGRAM's exit code, or 100 and up)
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The console's width in characters, wider than any line the program prints, so that none is wrapped; the
 * room for the command line, in bytes. */
#define CONSOLE_COLUMNS 200
#define CONSOLE_ROWS 300
#define LINE_BYTES 4096

static int fail(const char *what)
{
    fprintf(stderr, "console_parent: Couldn't %s: error %lu\n", what, (unsigned long)GetLastError());
    return 100;
}

int main(int argc, char **argv)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    /* A console of its own, not the one Wine may have given it, which a child cannot attach to. */
    FreeConsole();
    if (!AllocConsole()) {
        return fail("make a console");
    }
    const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    const COORD size = {CONSOLE_COLUMNS, CONSOLE_ROWS};
    if (screen == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(screen, size)) {
        return fail("size the console");
    }
    char line[LINE_BYTES] = "";
    for (int i = 1; i < argc; i++) {
        if (strlen(line) + strlen(argv[i]) + 4 > sizeof(line)) {
            return fail("fit the command line");
        }
        strcat(line, "\"");
        strcat(line, argv[i]);
        strcat(line, "\" ");
    }
    STARTUPINFOA start;
    memset(&start, 0, sizeof(start));
    start.cb = sizeof(start);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &start, &child)) {
        return fail("start the program");
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);

    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        return fail("read the console");
    }
    char row[CONSOLE_COLUMNS + 1];
    DWORD n;
    DWORD written;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
        const COORD at = {0, y};
        if (!ReadConsoleOutputCharacterA(screen, row, CONSOLE_COLUMNS, at, &n)) {
            return fail("read the console");
        }
        while (n > 0 && row[n - 1] == ' ') {
            n--;
        }
        row[n++] = '\n';
        WriteFile(out, row, n, &written, NULL);
    }
    n = (DWORD)snprintf(row, sizeof(row), "exit %lu\n", (unsigned long)code);
    WriteFile(out, row, n, &written, NULL);
    return (int)code;
}
