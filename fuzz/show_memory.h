// The writable memory of the shared object that holds the show, kept and put back whole: the show's statics
// (its frame counters, image handles and all) start every input as a fresh process would have them.
#ifndef SHOW_MEMORY_H
#define SHOW_MEMORY_H

#include <cstdio>

// Finds the writable memory of the shared object that holds `address`: false when there is none.
bool show_memory_find(const void *address);

// Keeps the memory as it is now as copy `slot`, or puts copy `slot` back (slots from 0, as many as kept).
void show_memory_keep(int slot);
void show_memory_restore(int slot);

// For each loaded object with AFL's instrumentation, one line "NAME FIRST LAST": the edge numbers its
// guards were given, so that a coverage map can be split by library.
void print_edge_ranges(FILE *to);

#endif
