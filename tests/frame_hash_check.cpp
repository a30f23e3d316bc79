// The frame hash on the CPU this runs on, against the kept list: built statically for a big-endian CPU and
// run under qemu-user, it shows that the list holds there too.
//
// usage: frame_hash_check KEPT_LIST SHOT_DIR FRAME... -- IMAGE...
//
// Each FRAME is read from SHOT_DIR/frame-NNNN.bmp (shoot_frames' 24-bit copy of the 5-6-5 screen) into
// 5-6-5 pixels in this CPU's byte order, as a surface here holds them, and its hash must be the kept one;
// the IMAGEs, named as the show loads them and read from the working directory, must give the kept images
// line. It prints this CPU's byte order first and then the hashes of a table of small asymmetric pixel rows
// and byte strings, which the test compares with the same program's output on the build machine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "frame_hash.h"

namespace {

// BMP: the offset of the pixels and the size, bit depth fields of the header; rows are padded to 4 bytes
// and stored bottom-up, 3 bytes a pixel, blue first.
constexpr size_t bmp_offset_at = 10;
constexpr size_t bmp_width_at = 18;
constexpr size_t bmp_height_at = 22;
constexpr size_t bmp_depth_at = 28;
constexpr int bmp_depth = 24;
constexpr int bmp_row_align = 4;
constexpr int rgb_bytes = 3;

// Bytes past each row's pixels in the surfaces made here, filled with a pattern the hash must not see.
constexpr int row_padding = 6;
constexpr unsigned char padding_byte = 0xA5;

std::uint32_t le_field(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | b[at + i];
    }
    return v;
}

// Native-order 5-6-5 pixels, `pitch` bytes a row.
struct Surface {
    int w = 0;
    int h = 0;
    int pitch = 0;
    std::vector<unsigned char> bytes;
};

Surface make_surface(int w, int h)
{
    Surface s;
    s.w = w;
    s.h = h;
    s.pitch = w * pixel_bytes + row_padding;
    s.bytes.assign(static_cast<size_t>(s.pitch) * h, padding_byte);
    return s;
}

void put_pixel(Surface &s, int x, int y, std::uint16_t value)
{
    memcpy(s.bytes.data() + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(x) * pixel_bytes, &value,
           sizeof(value));
}

std::uint64_t hash_surface(const Surface &s)
{
    return hash_rows(s.bytes.data(), s.w, s.h, s.pitch);
}

// The frame in the file, as the screen held it; false when it is no 24-bit BMP.
bool read_shot(const std::string &path, Surface &s)
{
    const std::vector<uint8_t> b = read_file(path);
    if (b.size() < bmp_depth_at + 2 || le_field(b, bmp_depth_at, 2) != bmp_depth) {
        return false;
    }
    const int w = static_cast<int>(le_field(b, bmp_width_at, 4));
    const int h = static_cast<int>(le_field(b, bmp_height_at, 4));
    const size_t offset = le_field(b, bmp_offset_at, 4);
    const size_t row =
        (static_cast<size_t>(w) * rgb_bytes + bmp_row_align - 1) / bmp_row_align * bmp_row_align;
    if (w <= 0 || h <= 0 || offset + row * h > b.size()) {
        return false;
    }
    s = make_surface(w, h);
    for (int y = 0; y < h; y++) {
        const uint8_t *bgr = b.data() + offset + row * (h - 1 - y);
        for (int x = 0; x < w; x++) {
            const uint8_t *p = bgr + static_cast<size_t>(x) * rgb_bytes;
            put_pixel(s, x, y, static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3));
        }
    }
    return true;
}

// Rows of every width up to two words and a bit, so that each count of pixels left over after the whole
// words is hashed; the pixels differ in their high and low bytes and from each other.
void print_table()
{
    constexpr int widest = 2 * word_pixels + 3;
    constexpr int rows = 3;
    for (int w = 1; w <= widest; w++) {
        Surface s = make_surface(w, rows);
        for (int y = 0; y < rows; y++) {
            for (int x = 0; x < w; x++) {
                put_pixel(s, x, y, static_cast<std::uint16_t>(0xF81F ^ (x * 0x0841) ^ (y << 13) ^ (x << 1)));
            }
        }
        printf("rows %d %s\n", w, hex_hash(hash_surface(s)).c_str());
    }
    const char text[] = "Ve Are Da Vorkelz, seventeen plus";
    for (size_t n = 0; n < sizeof(text); n += 3) {
        printf("bytes %zu %s\n", n,
               hex_hash(mix(fnv_offset, reinterpret_cast<const unsigned char *>(text), n)).c_str());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int images_at = 3;
    while (images_at < argc && strcmp(argv[images_at], "--") != 0) {
        images_at++;
    }
    if (argc < 4 || images_at >= argc - 1) {
        fprintf(stderr, "usage: frame_hash_check KEPT_LIST SHOT_DIR FRAME... -- IMAGE...\n");
        return 2;
    }
    Golden kept;
    if (!read_golden(argv[1], kept)) {
        fprintf(stderr, "Couldn't read the kept frame hashes: %s\n", argv[1]);
        return 1;
    }
    const std::uint16_t probe = 1;
    unsigned char first;
    memcpy(&first, &probe, 1);
    printf("byte order: %s\n", first == 1 ? "little" : "big");

    int wrong = 0;
    for (int i = 3; i < images_at; i++) {
        const int frame = atoi(argv[i]);
        char name[32];
        snprintf(name, sizeof(name), "/frame-%04d.bmp", frame);
        Surface s;
        if (!read_shot(argv[2] + std::string(name), s)) {
            fprintf(stderr, "Couldn't read the frame: %s%s\n", argv[2], name);
            return 1;
        }
        const std::uint64_t h = hash_surface(s);
        const bool same =
            frame >= 0 && static_cast<size_t>(frame) < kept.frames.size() && kept.frames[frame] == h;
        printf("frame %d %s %s\n", frame, hex_hash(h).c_str(), same ? "kept" : "DIFFERS from the kept list");
        wrong += same ? 0 : 1;
    }
    const std::uint64_t images = hash_files(argv + images_at + 1, argc - images_at - 1);
    printf("images %s %s\n", hex_hash(images).c_str(),
           images == kept.images ? "kept" : "DIFFERS from the kept list");
    wrong += images == kept.images ? 0 : 1;
    print_table();
    return wrong == 0 ? 0 : 1;
}
