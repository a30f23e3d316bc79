// Draws the show's eleven pictures and writes them as 16-bit 565 BMP files into the directory given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One picture in the screen's 565 pixel format, rows top to bottom.
struct Picture {
    // The pixels hold w * h values with no padding between rows, so pixel (x, y) sits at index y *
    // w + x; plot and write_bmp both rely on this.
    int w;
    int h;
    std::vector<uint16_t> px;
};

// Packs an 8-bit-per-channel colour into 565.
constexpr uint16_t rgb(int r, int g, int b)
{
    // Each channel loses its low bits: rgb(40, 90, 170) becomes 5, 22 and 21, packed as 0x2AD5.
    // Arguments must lie in 0 to 255, since a larger one would spill into the neighbouring
    // channel.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

constexpr uint16_t magenta = rgb(255, 0, 255); // the colour key, 0xF81F
static_assert(magenta == 0xF81F, "magenta maps to the key exactly");

Picture make_picture(int w, int h, uint16_t fill)
{
    // Widening w first makes the product a size_t rather than an int. Neither dimension may be
    // negative.
    return Picture{w, h, std::vector<uint16_t>(static_cast<size_t>(w) * h, fill)};
}

void plot(Picture &p, int x, int y, uint16_t c)
{
    // Points outside the picture are dropped, so a rectangle may overhang an edge. Without the
    // test on x, a point at x == w would land at the start of the next row.
    if (x >= 0 && y >= 0 && x < p.w && y < p.h) {
        p.px[static_cast<size_t>(y) * p.w + x] = c;
    }
}

void rect(Picture &p, int x0, int y0, int w, int h, uint16_t c)
{
    // The far edges are exclusive: the boat's 20 by 20 block at (70, 5) covers rows 5 to 24 and
    // meets the block that starts at row 25. A zero or negative size draws nothing.
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            plot(p, x, y, c);
        }
    }
}

void put16(std::vector<uint8_t> &out, uint32_t v)
{
    // BMP fields and pixels are little-endian; shifting the bytes out gives that order on any
    // host, so 0xF81F is stored as 1F F8. Bits above the low 16 are dropped.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Writes a bottom-up BI_BITFIELDS BMP with the 565 masks; false when the file cannot be written.
bool write_bmp(const std::string &path, const Picture &p)
{
    constexpr uint32_t file_header_size = 14; // BITMAPFILEHEADER
    constexpr uint32_t info_header_size = 40; // BITMAPINFOHEADER
    constexpr uint32_t masks_size = 12;       // three DWORD bit masks
    constexpr uint32_t bi_bitfields = 3;
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 6 bytes and takes 8,
    // while an even width needs no padding.
    const uint32_t row_bytes = (static_cast<uint32_t>(p.w) * 2 + 3) / 4 * 4;
    const uint32_t data_offset = file_header_size + info_header_size + masks_size;
    const uint32_t image_size = row_bytes * static_cast<uint32_t>(p.h);

    // The whole file is built in memory, so field order here is file order and the pixels must
    // begin at byte 66, straight after the masks.
    std::vector<uint8_t> out;
    out.push_back('B'); // bfType, 2 bytes
    out.push_back('M');
    put32(out, data_offset + image_size);   // bfSize, 4
    put16(out, 0);                          // bfReserved1, 2
    put16(out, 0);                          // bfReserved2, 2
    put32(out, data_offset);                // bfOffBits, 4
    put32(out, info_header_size);           // biSize, 4
    put32(out, static_cast<uint32_t>(p.w)); // biWidth, 4
    put32(out, static_cast<uint32_t>(p.h)); // biHeight, 4 (positive: bottom row first)
    put16(out, 1);                          // biPlanes, 2
    put16(out, 16);                         // biBitCount, 2
    put32(out, bi_bitfields);               // biCompression, 4
    put32(out, image_size);                 // biSizeImage, 4
    put32(out, 2835);                       // biXPelsPerMeter, 4 (72 dpi)
    put32(out, 2835);                       // biYPelsPerMeter, 4
    put32(out, 0);                          // biClrUsed, 4
    put32(out, 0);                          // biClrImportant, 4
    put32(out, 0xF800);                     // red mask, 4
    put32(out, 0x07E0);                     // green mask, 4
    put32(out, 0x001F);                     // blue mask, 4
    for (int y = p.h - 1; y >= 0; y--) {
        for (int x = 0; x < p.w; x++) {
            put16(out, p.px[static_cast<size_t>(y) * p.w + x]);
        }
        for (uint32_t pad = static_cast<uint32_t>(p.w) * 2; pad < row_bytes; pad++) {
            out.push_back(0);
        }
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may only reach the disk then.
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_images DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Out {
        const char *name;
        Picture pic;
    };
    Picture wave = make_picture(640, 40, magenta);
    rect(wave, 0, 8, 640, 32, rgb(40, 90, 170));
    rect(wave, 0, 6, 640, 2, rgb(240, 250, 255));
    Picture boat = make_picture(160, 80, magenta);
    rect(boat, 10, 50, 140, 30, rgb(40, 40, 60));
    rect(boat, 40, 25, 90, 25, rgb(230, 230, 230));
    rect(boat, 70, 5, 20, 20, rgb(200, 40, 30));
    Picture map = make_picture(256, 160, rgb(80, 140, 210));
    rect(map, 0, 0, 60, 160, rgb(90, 160, 70));
    rect(map, 196, 0, 60, 160, rgb(90, 160, 70));
    Picture car = make_picture(128, 56, magenta);
    rect(car, 4, 20, 120, 24, rgb(200, 40, 30));
    rect(car, 30, 4, 60, 16, rgb(200, 40, 30));
    // The wheels overlap the body in rows 40 to 43, so they are drawn after it to stay on top.
    rect(car, 16, 40, 20, 16, rgb(30, 30, 30));
    rect(car, 92, 40, 20, 16, rgb(30, 30, 30));
    Picture beer = make_picture(96, 176, magenta);
    rect(beer, 10, 30, 76, 146, rgb(230, 160, 30));
    rect(beer, 10, 10, 76, 20, rgb(255, 255, 240));
    Picture zeppelin = make_picture(192, 64, magenta);
    rect(zeppelin, 10, 10, 172, 40, rgb(180, 180, 190));
    rect(zeppelin, 80, 50, 30, 12, rgb(90, 90, 100));
    Picture caption = make_picture(160, 16, magenta);
    rect(caption, 0, 4, 160, 8, rgb(200, 40, 30));
    Picture bg = make_picture(640, 480, rgb(150, 200, 240));
    // Each entry holds its own copy of its picture, so one caption can serve three files. The .bsh
    // names receive the same BMP format as the .bmp ones.
    const Out outs[] = {
        {"bg.bmp",           bg      },
        {"boat.bsh",         boat    },
        {"boattxt.bsh",      caption },
        {"car.bsh",          car     },
        {"cartxt.bsh",       caption },
        {"zeppelini.bsh",    zeppelin},
        {"zeppelinitxt.bsh", caption },
        {"map.bmp",          map     },
        {"beer.bmp",         beer    },
        {"wave1.bsh",        wave    },
        {"wave2.bsh",        wave    },
    };
    int status = 0;
    // A failed file does not stop the rest; each failure is reported and the exit status becomes
    // 1.
    for (const Out &o : outs) {
        if (!write_bmp(dir + "/" + o.name, o.pic)) {
            fprintf(stderr, "Unable to write %s/%s\n", dir.c_str(), o.name);
            status = 1;
        }
    }
    return status;
}
