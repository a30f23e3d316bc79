// Files as byte vectors or text, and the one writer of header fields, little-endian (BMP, WAV) or big-endian
// (PNG).
//
// usage: #include "bytes.h" (support/ on the include path): read_file / write_file for a whole file's bytes,
// read_text / write_text for the same as a string, put_le / put_be to append a header field.
#ifndef BYTES_H
#define BYTES_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Appends `value` as a little-endian field of `bytes` bytes (1 to 4).
inline void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Appends `value` as a big-endian field of `bytes` bytes (1 to 4).
inline void put_be(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Writes the whole file: false when it cannot be created, written or closed.
inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The whole file as a string; empty when it cannot be read.
inline std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the whole file from a string: false when it cannot be created, written or closed.
inline bool write_text(const std::string &path, const std::string &text)
{
    return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

#endif
