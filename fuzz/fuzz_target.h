// What each fuzz target gives the shared driver of fuzz_main.cpp. The target and the show are one shared
// object, whose memory the driver keeps after fuzz_advance and puts back before every input.
#ifndef FUZZ_TARGET_H
#define FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>
#include <string>

// Once per process, before AFL's fork server starts: the set-up that every input shares. Nothing that
// starts a thread, which a forked process would not have.
void fuzz_setup();

// How many states of the show an input may start from, and the move from state `state` - 1 (from the
// set-up, for state 0) on to state `state`: called once per process for each in order, in a directory of
// its own, after the set-up.
int fuzz_states();
void fuzz_advance(int state);

// Once in every process that runs inputs, after the fork: the set-up that needs threads of its own.
void fuzz_open();

// Once in a process that ran inputs and ends by exit: lets the threads fuzz_open started go on to their end.
void fuzz_close();

// The state an input starts from.
int fuzz_state_of(const uint8_t *data, size_t size);

// In the working directory, empty or as the previous input and fuzz_clean left it, with the show's memory as
// its state left it: puts the input's files there and runs the show's code on them. Returns the number of
// files the directory must hold afterwards; *result, unless result is null, is what the input made, the same
// whichever inputs ran before it.
int fuzz_run(const uint8_t *data, size_t size, std::string *result);

// Frees what the input left in SDL and the mixer, and puts back the files it replaced, so that the next
// input finds them as this one did.
void fuzz_clean();

// A short account of an input, for the report when it fails.
std::string fuzz_describe(const uint8_t *data, size_t size);

#endif
