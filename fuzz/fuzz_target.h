// What each fuzz target gives the shared driver of fuzz_main.cpp: its set-up and how it runs one input.
#ifndef FUZZ_TARGET_H
#define FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>
#include <string>

// Once per process, before AFL's fork server starts, so that every input begins from what it set up.
void fuzz_setup();

// In a fresh child whose working directory is the input's own, empty one: puts the input's files there and
// runs the show's code on them. Returns the number of files the directory must hold afterwards.
int fuzz_run(const uint8_t *data, size_t size);

// A short account of an input, for the report when it fails.
std::string fuzz_describe(const uint8_t *data, size_t size);

#endif
