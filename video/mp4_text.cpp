// Places the MP4's text track: its tkhd flags and its tx3g sample description, rewritten in place.
#include "mp4_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Box layout (ISO base media file format), in bytes: a box's size and type, and the 64-bit size that follows
// when the 32-bit one is 1.
constexpr size_t box_header = 8;
constexpr size_t large_size = 8;
// The largest index read into memory: ffmpeg's for this show is about 40 KB.
constexpr uint64_t max_moov = 64u << 20;

// tkhd: version and flags after the header; the flags' lowest bit marks the track enabled.
constexpr size_t tkhd_flags_low = box_header + 3;
constexpr uint8_t track_enabled = 0x01;
// stsd: version, flags and the entry count before its first sample entry.
constexpr size_t stsd_entries = box_header + 8;
// tx3g: after the sample entry's reserved bytes and data reference index, the display flags, the
// justification (horizontal, vertical: 0 left or top, 1 centre, -1 right or bottom), the background colour,
// then the default text box (top, left, bottom, right as big-endian 16-bit values) and one style record.
constexpr size_t tx3g_justify = box_header + 8 + 4;
constexpr size_t tx3g_box = tx3g_justify + 2 + 4;
constexpr size_t tx3g_min = tx3g_box + 8 + 12;
constexpr uint8_t justify_centre = 1;
constexpr uint8_t justify_top = 0;

uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void put_be16(uint8_t *p, int v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The child box of `type` inside the bytes [begin, end) of `buf`: its offset and size, or false.
bool find_box(const std::vector<uint8_t> &buf, size_t begin, size_t end, const char *type, size_t *at,
              size_t *size)
{
    for (size_t p = begin; p + box_header <= end;) {
        const size_t n = be32(&buf[p]);
        if (n < box_header || p + n > end) {
            return false;
        }
        if (memcmp(&buf[p + 4], type, 4) == 0) {
            *at = p;
            *size = n;
            return true;
        }
        p += n;
    }
    return false;
}

// Follows a path of box types down from [begin, end): the last box's offset and size, or false.
bool find_path(const std::vector<uint8_t> &buf, size_t begin, size_t end, const char *const *path, int depth,
               size_t *at, size_t *size)
{
    for (int i = 0; i < depth; i++) {
        if (!find_box(buf, begin, end, path[i], at, size)) {
            return false;
        }
        begin = *at + box_header;
        end = *at + *size;
    }
    return true;
}

// Reads the top-level moov box: its offset in the file and its bytes, or false.
bool read_moov(FILE *f, long *offset, std::vector<uint8_t> &moov)
{
    for (long at = 0;;) {
        uint8_t head[box_header + large_size];
        if (fseek(f, at, SEEK_SET) != 0 || fread(head, box_header, 1, f) != 1) {
            return false;
        }
        uint64_t n = be32(head);
        if (n == 1) {
            if (fread(head + box_header, large_size, 1, f) != 1) {
                return false;
            }
            n = static_cast<uint64_t>(be32(head + box_header)) << 32 | be32(head + box_header + 4);
        }
        if (n < box_header) {
            return false; // 0, to the end of the file, is the media data's, never the index's
        }
        if (memcmp(head + 4, "moov", 4) == 0) {
            if (n > max_moov) {
                return false;
            }
            moov.resize(static_cast<size_t>(n));
            *offset = at;
            return fseek(f, at, SEEK_SET) == 0 && fread(moov.data(), moov.size(), 1, f) == 1;
        }
        at += static_cast<long>(n);
    }
}

} // namespace

const char *place_text_track(const std::string &path, int w, int band_h)
{
    FILE *f = fopen(path.c_str(), "r+b");
    if (f == nullptr) {
        return "cannot open it";
    }
    long offset = 0;
    std::vector<uint8_t> moov;
    if (!read_moov(f, &offset, moov)) {
        fclose(f);
        return "no index (moov) found";
    }
    const char *const to_entries[] = {"mdia", "minf", "stbl", "stsd"};
    bool placed = false;
    for (size_t p = box_header, at = 0, n = 0; find_box(moov, p, moov.size(), "trak", &at, &n); p = at + n) {
        size_t tkhd = 0;
        size_t tkhd_n = 0;
        size_t stsd = 0;
        size_t stsd_n = 0;
        if (!find_box(moov, at + box_header, at + n, "tkhd", &tkhd, &tkhd_n) || tkhd_n <= tkhd_flags_low ||
            !find_path(moov, at + box_header, at + n, to_entries, 4, &stsd, &stsd_n) ||
            stsd_n < stsd_entries + tx3g_min) {
            continue;
        }
        uint8_t *entry = &moov[stsd + stsd_entries];
        if (memcmp(entry + 4, "tx3g", 4) != 0 || be32(entry) < tx3g_min) {
            continue;
        }
        moov[tkhd + tkhd_flags_low] &= static_cast<uint8_t>(~track_enabled);
        entry[tx3g_justify] = justify_centre;
        entry[tx3g_justify + 1] = justify_top;
        put_be16(entry + tx3g_box, 0);          // top
        put_be16(entry + tx3g_box + 2, 0);      // left
        put_be16(entry + tx3g_box + 4, band_h); // bottom
        put_be16(entry + tx3g_box + 6, w);      // right
        placed = true;
    }
    const bool written =
        placed && fseek(f, offset, SEEK_SET) == 0 && fwrite(moov.data(), moov.size(), 1, f) == 1;
    if (fclose(f) != 0 || !written) {
        return placed ? "cannot write it" : "no text track found";
    }
    return nullptr;
}
