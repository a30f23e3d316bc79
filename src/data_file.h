// Reads a data file from the working directory for SDL's loaders, refusing what the show cannot use before
// any of it is read.
#ifndef DATA_FILE_H
#define DATA_FILE_H

#include <vector>

#include <SDL.h>

// Reads the file `name` whole into *bytes, never waiting on what is not a regular file (a FIFO, a socket, a
// device): false, with the reason as SDL's error, when it is missing, not readable, not a regular file,
// empty, longer than max_bytes or more than the memory left holds. The reason does not name the file: the
// caller's message does.
bool read_data_file(const char *name, long long max_bytes, std::vector<Uint8> *bytes);

// Sets SDL's error to a printf-formatted reason: SDL 1.2 formats its errors itself and knows no long long.
void set_reason(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
