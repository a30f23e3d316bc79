// Writes Ogg pages and the bit-packed fields of Vorbis headers, for the test that makes its own Ogg files.
//
// usage: #include "ogg_writer.h" beside baddata_test.cpp, its one user; ogg_page(out, packets, ...) appends a
// page, put_bits packs a Vorbis header's fields.
#ifndef OGG_WRITER_H
#define OGG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.h"

// Page flags: the first page of a stream, the last.
constexpr uint8_t ogg_first_page = 2;
constexpr uint8_t ogg_last_page = 4;
// Where a page's checksum lies, and the most bytes one lacing value gives a packet.
constexpr size_t ogg_crc_at = 22;
constexpr size_t ogg_lacing_max = 255;

// Bits packed from the lowest of each byte up, as Vorbis packs its header fields; `bits` written so far.
struct OggBits {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
};

// Appends the low `count` bits of `value` (up to 32), lowest first.
inline void put_bits(OggBits &out, uint32_t value, int count)
{
    for (int i = 0; i < count; i++, out.bits++) {
        if (out.bits % 8 == 0) {
            out.bytes.push_back(0);
        }
        out.bytes.back() = static_cast<uint8_t>(out.bytes.back() | ((value >> i) & 1) << (out.bits % 8));
    }
}

// Ogg's checksum: CRC-32 of polynomial 0x04C11DB7, highest bit first, from 0.
inline uint32_t ogg_crc(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; i++) {
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Appends one page of stream 1 holding the given whole packets, its flags and sequence number given, at
// granule position 0, its checksum filled in.
inline void ogg_page(std::vector<uint8_t> &out, const std::vector<std::vector<uint8_t>> &packets,
                     uint8_t flags, uint32_t sequence)
{
    std::vector<uint8_t> lacing;
    std::vector<uint8_t> body;
    for (const std::vector<uint8_t> &packet : packets) {
        size_t left = packet.size();
        for (; left >= ogg_lacing_max; left -= ogg_lacing_max) {
            lacing.push_back(ogg_lacing_max);
        }
        lacing.push_back(static_cast<uint8_t>(left));
        body.insert(body.end(), packet.begin(), packet.end());
    }
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
    put_le(page, 0, 4); // granule position, low and high words
    put_le(page, 0, 4);
    put_le(page, 1, 4); // stream serial number
    put_le(page, sequence, 4);
    put_le(page, 0, 4); // checksum, computed over the page with this field 0
    page.push_back(static_cast<uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    const uint32_t crc = ogg_crc(page);
    for (int i = 0; i < 4; i++) {
        page[ogg_crc_at + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    out.insert(out.end(), page.begin(), page.end());
}

#endif
