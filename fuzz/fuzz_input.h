// The fuzzer's input layout, shared by the target and the seed generator.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>

// Byte 0 picks the image file that the rest of the input replaces (modulo the eleven files);
// byte 1 picks the scene frame drawn (modulo the entries of fuzz_start_frames).
constexpr size_t fuzz_header_bytes = 2;

// Scene frames to draw: the first of each kind of stage (the boat at sea from 0, the car below the map from
// 601, the beer from 902), and the first of two later stages, at 1103 and 1919.
constexpr int fuzz_start_frames[] = {0, 601, 902, 1103, 1919};
constexpr int fuzz_start_count = sizeof(fuzz_start_frames) / sizeof(fuzz_start_frames[0]);

#endif
