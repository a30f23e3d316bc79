// The hash of a frame's visible pixels, and the list of every frame's hash that tests/frame_hashes.txt holds.
#ifndef FRAME_HASH_H
#define FRAME_HASH_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// 64-bit FNV constants. The hash takes 8 bytes at a time; each step (xor, multiply by an odd number, fold the
// high half down) is a bijection of the state, so a single changed word always changes the result, and the
// fold carries every bit into the low half as well.
constexpr std::uint64_t fnv_offset = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;
constexpr int fold_shift = 32;

inline std::uint64_t mix(std::uint64_t h, const unsigned char *bytes, size_t n)
{
    size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        memcpy(&word, bytes + i, sizeof(word));
        h = (h ^ word) * fnv_prime;
        h ^= h >> fold_shift;
    }
    for (; i < n; i++) {
        h = (h ^ bytes[i]) * fnv_prime;
    }
    return h;
}

// The first w pixels of each of h rows, `pitch` bytes apart.
inline std::uint64_t hash_rows(const unsigned char *pixels, int w, int h, int pitch, int bytes_per_pixel)
{
    std::uint64_t hash = fnv_offset;
    const size_t row_bytes = static_cast<size_t>(w) * bytes_per_pixel;
    for (int y = 0; y < h; y++) {
        hash = mix(hash, pixels + static_cast<size_t>(y) * pitch, row_bytes);
    }
    return hash;
}

struct Golden {
    std::uint64_t images = 0;
    std::vector<std::uint64_t> frames;
};

// "# comment", then "images HASH", then "FRAME HASH" for frames 0, 1, 2, ... in order.
inline bool read_golden(const char *path, Golden &g)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string key;
        std::string value;
        fields >> key >> value;
        if (key == "images") {
            g.images = std::stoull(value, nullptr, 16);
        } else if (key == std::to_string(g.frames.size())) {
            g.frames.push_back(std::stoull(value, nullptr, 16));
        } else {
            return false;
        }
    }
    return !g.frames.empty();
}

#endif
