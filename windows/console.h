// Where the Windows program's text goes: the console of the shell that started it, or, when it has none (a
// double-click), a message box for a failure that ends the show.
#ifndef WINDOWS_CONSOLE_H
#define WINDOWS_CONSOLE_H

// Called before anything is printed. A program of the GUI subsystem starts with no console: it takes the one
// of the shell it was started from (cmd, PowerShell), keeping a redirection to a file or a pipe as the shell
// made it. A stream that reaches nobody (no console, no file) is kept in memory for
// windows_console_show_failure.
void windows_console_start();

// Called where a failure ends the program, after SDL has shut down: when nobody could see its text, shows
// what it printed in a message box, and returns once the box is closed; otherwise does nothing.
void windows_console_show_failure();

#endif
