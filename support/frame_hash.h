// The hash of a frame's visible pixels, and the list of every frame's hash that tests/frame_hashes.txt holds.
//
// usage: #include "frame_hash.h" (support/ on the include path, no SDL needed, so that a cross-built checker
// can use it); hash_rows(pixels, w, h, pitch) hashes a frame, hash_files(names, n) the pictures, and
// read_golden / write_golden read and write the kept list.
#ifndef FRAME_HASH_H
#define FRAME_HASH_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// 64-bit FNV constants. The hash takes 8 bytes at a time; each step (xor, multiply by an odd number, fold the
// high half down) is a bijection of the state, so a single changed word always changes the result, and the
// fold carries every bit into the low half as well.
constexpr std::uint64_t fnv_offset = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;
constexpr int fold_shift = 32;
constexpr int word_bytes = 8;
// A byte's bits and its mask.
constexpr int byte_bits = 8;
constexpr unsigned byte_mask = 0xFF;
// A 5-6-5 pixel's bytes and bits, and so the pixels in one word.
constexpr int pixel_bytes = 2;
constexpr int pixel_bits = pixel_bytes * byte_bits;
constexpr int word_pixels = word_bytes / pixel_bytes;

inline std::uint64_t mix_word(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ word) * fnv_prime;
    return h ^ (h >> fold_shift);
}

inline std::uint64_t mix_byte(std::uint64_t h, unsigned byte)
{
    return (h ^ byte) * fnv_prime;
}

// A byte string, its words read little-endian whatever the CPU, so that the same bytes hash the same
// everywhere.
inline std::uint64_t mix(std::uint64_t h, const unsigned char *bytes, size_t n)
{
    size_t i = 0;
    for (; i + word_bytes <= n; i += word_bytes) {
        std::uint64_t word = 0;
        for (int b = word_bytes - 1; b >= 0; b--) {
            word = word << byte_bits | bytes[i + b];
        }
        h = mix_word(h, word);
    }
    for (; i < n; i++) {
        h = mix_byte(h, bytes[i]);
    }
    return h;
}

// The pixel values of the first w 5-6-5 pixels of each of h rows, `pitch` bytes apart, in the CPU's own byte
// order as a surface holds them. The values are hashed, not the bytes: each word holds four pixels, the first
// lowest, and a row's last pixels go in as bytes, low byte first; that is the bytes of a little-endian CPU,
// where tests/frame_hashes.txt was made, and the same frame gives the same hash on a big-endian one.
inline std::uint64_t hash_rows(const unsigned char *pixels, int w, int h, int pitch)
{
    std::uint64_t hash = fnv_offset;
    for (int y = 0; y < h; y++) {
        const unsigned char *row = pixels + static_cast<size_t>(y) * pitch;
        auto value = [row](int x) {
            std::uint16_t v;
            memcpy(&v, row + static_cast<size_t>(x) * pixel_bytes, sizeof(v));
            return v;
        };
        int x = 0;
        for (; x + word_pixels <= w; x += word_pixels) {
            std::uint64_t word = 0;
            for (int i = word_pixels - 1; i >= 0; i--) {
                word = word << pixel_bits | value(x + i);
            }
            hash = mix_word(hash, word);
        }
        for (; x < w; x++) {
            hash = mix_byte(mix_byte(hash, value(x) & byte_mask), value(x) >> byte_bits);
        }
    }
    return hash;
}

// Files by name, each name then its bytes, in the order given: the images line of the list is the show's
// pictures in load order, so that the list tells which pictures it was made from.
inline std::uint64_t hash_files(const char *const *names, int count)
{
    std::uint64_t h = fnv_offset;
    for (int i = 0; i < count; i++) {
        std::ifstream in(names[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        h = mix(h, reinterpret_cast<const unsigned char *>(names[i]), strlen(names[i]));
        h = mix(h, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    }
    return h;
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

inline std::string hex_hash(std::uint64_t v)
{
    char text[17];
    snprintf(text, sizeof(text), "%016" PRIx64, v);
    return text;
}

// The list as read_golden reads it, its comment naming how it is made.
inline void write_golden(std::ostream &out, const Golden &g)
{
    out << "# Hash of every frame of the show, drawn from data/ on a 640x480 16-bit screen: FRAME HASH.\n"
        << "# Made by tests/frames_test with FRAME_HASHES_OUT set; the images line is the hash of the "
           "pictures.\n"
        << "images " << hex_hash(g.images) << '\n';
    for (size_t i = 0; i < g.frames.size(); i++) {
        out << i << ' ' << hex_hash(g.frames[i]) << '\n';
    }
}

#endif
