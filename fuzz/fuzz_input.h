// The fuzzer's input layout, shared by the target and the seed generator.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>

// Byte 0 picks the image file that the rest of the input replaces (modulo the eleven files);
// byte 1 picks the scene frame the drawing starts from (modulo the entries of fuzz_start_frames).
constexpr size_t fuzz_header_bytes = 2;

// Scene frames to start drawing from: the first, and a few frames before each change of stage
// (boat to car at 601, car to beer at 902, and two later stage changes).
constexpr int fuzz_start_frames[] = {0, 596, 897, 1098, 1915};
constexpr int fuzz_start_count = sizeof(fuzz_start_frames) / sizeof(fuzz_start_frames[0]);

// Frames drawn from there, enough to cross the stage change.
constexpr int fuzz_frames_drawn = 8;

#endif
