// The show: white background, the animated scene, and the story told one line at a time.
#include "draw_demo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "data_file.h"
#include "show.h"
#include "show_internal.h"

namespace {

// Message line: top row, green step per frame.
constexpr int text_y = 434;
constexpr int green_step = 3;

// Bitmap font: glyph cells of 8x8 bits (glyph_rows and char_advance in show_internal.h).
constexpr int glyph_cols = 8;
constexpr int first_glyph = 32;
constexpr double wobble_height = 2.0;

// Scene: sea band rows, grid limits, vehicle rows, travel counter range.
constexpr int sea_top = 200;
constexpr int sea_bottom = 299;
constexpr int grid_left = -100;
constexpr int grid_right = 1023;
constexpr int boat_y = 200;
constexpr int car_y = 300;
constexpr int travel_origin = 1280;
constexpr int travel_start = 640;
constexpr int travel_end = 1240;
constexpr double sway_amplitude = 10.0;
constexpr double sway_period_a = 10.0;
constexpr double sway_period_d = 8.0;

// 8x8 glyphs, one row per byte, bit 7 leftmost; codes 32 to 90 drawn, the rest blank.
const unsigned char fontdata[2048] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 32 space
    0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00, // 33 !
    0x66, 0x66, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, // 34 double quote
    0x6C, 0x6C, 0xFE, 0x6C, 0xFE, 0x6C, 0x6C, 0x00, // 35 #
    0x18, 0x3E, 0x60, 0x3C, 0x06, 0x7C, 0x18, 0x00, // 36 $
    0x00, 0xC6, 0xCC, 0x18, 0x30, 0x66, 0xC6, 0x00, // 37 %
    0x38, 0x6C, 0x38, 0x76, 0xDC, 0xCC, 0x76, 0x00, // 38 &
    0x18, 0x18, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, // 39 apostrophe
    0x0C, 0x18, 0x30, 0x30, 0x30, 0x18, 0x0C, 0x00, // 40 (
    0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x18, 0x30, 0x00, // 41 )
    0x00, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0x00, 0x00, // 42 asterisk
    0x00, 0x18, 0x18, 0x7E, 0x18, 0x18, 0x00, 0x00, // 43 +
    0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x30, // 44 ,
    0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x00, // 45 -
    0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00, // 46 .
    0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0x00, // 47 /
    0x38, 0x6C, 0xC6, 0xD6, 0xC6, 0x6C, 0x38, 0x00, // 48 0
    0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00, // 49 1
    0x7C, 0xC6, 0x06, 0x1C, 0x30, 0x66, 0xFE, 0x00, // 50 2
    0x7C, 0xC6, 0x06, 0x3C, 0x06, 0xC6, 0x7C, 0x00, // 51 3
    0x1C, 0x3C, 0x6C, 0xCC, 0xFE, 0x0C, 0x1E, 0x00, // 52 4
    0xFE, 0xC0, 0xC0, 0xFC, 0x06, 0xC6, 0x7C, 0x00, // 53 5
    0x38, 0x60, 0xC0, 0xFC, 0xC6, 0xC6, 0x7C, 0x00, // 54 6
    0xFE, 0xC6, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x00, // 55 7
    0x7C, 0xC6, 0xC6, 0x7C, 0xC6, 0xC6, 0x7C, 0x00, // 56 8
    0x7C, 0xC6, 0xC6, 0x7E, 0x06, 0x0C, 0x78, 0x00, // 57 9
    0x00, 0x18, 0x18, 0x00, 0x00, 0x18, 0x18, 0x00, // 58 :
    0x00, 0x18, 0x18, 0x00, 0x00, 0x18, 0x18, 0x30, // 59 ;
    0x06, 0x0C, 0x18, 0x30, 0x18, 0x0C, 0x06, 0x00, // 60 <
    0x00, 0x00, 0x7E, 0x00, 0x00, 0x7E, 0x00, 0x00, // 61 =
    0x60, 0x30, 0x18, 0x0C, 0x18, 0x30, 0x60, 0x00, // 62 >
    0x7C, 0xC6, 0x0C, 0x18, 0x18, 0x00, 0x18, 0x00, // 63 ?
    0x7C, 0xC6, 0xDE, 0xDE, 0xDE, 0xC0, 0x78, 0x00, // 64 @
    0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, // 65 A
    0xFC, 0x66, 0x66, 0x7C, 0x66, 0x66, 0xFC, 0x00, // 66 B
    0x3C, 0x66, 0xC0, 0xC0, 0xC0, 0x66, 0x3C, 0x00, // 67 C
    0xF8, 0x6C, 0x66, 0x66, 0x66, 0x6C, 0xF8, 0x00, // 68 D
    0xFE, 0x62, 0x68, 0x78, 0x68, 0x62, 0xFE, 0x00, // 69 E
    0xFE, 0x62, 0x68, 0x78, 0x68, 0x60, 0xF0, 0x00, // 70 F
    0x3C, 0x66, 0xC0, 0xC0, 0xCE, 0x66, 0x3A, 0x00, // 71 G
    0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, // 72 H
    0x3C, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C, 0x00, // 73 I
    0x1E, 0x0C, 0x0C, 0x0C, 0xCC, 0xCC, 0x78, 0x00, // 74 J
    0xE6, 0x66, 0x6C, 0x78, 0x6C, 0x66, 0xE6, 0x00, // 75 K
    0xF0, 0x60, 0x60, 0x60, 0x62, 0x66, 0xFE, 0x00, // 76 L
    0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0x00, // 77 M
    0xC6, 0xE6, 0xF6, 0xDE, 0xCE, 0xC6, 0xC6, 0x00, // 78 N
    0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x7C, 0x00, // 79 O
    0xFC, 0x66, 0x66, 0x7C, 0x60, 0x60, 0xF0, 0x00, // 80 P
    0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xCE, 0x7C, 0x0E, // 81 Q
    0xFC, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0xE6, 0x00, // 82 R
    0x3C, 0x66, 0x30, 0x18, 0x0C, 0x66, 0x3C, 0x00, // 83 S
    0x7E, 0x7E, 0x5A, 0x18, 0x18, 0x18, 0x3C, 0x00, // 84 T
    0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x7C, 0x00, // 85 U
    0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x00, // 86 V
    0xC6, 0xC6, 0xC6, 0xD6, 0xD6, 0xFE, 0x6C, 0x00, // 87 W
    0xC6, 0xC6, 0x6C, 0x38, 0x6C, 0xC6, 0xC6, 0x00, // 88 X
    0x66, 0x66, 0x66, 0x3C, 0x18, 0x18, 0x3C, 0x00, // 89 Y
    0xFE, 0xC6, 0x8C, 0x18, 0x32, 0x66, 0xFE, 0x00, // 90 Z
};
static_assert(sizeof(fontdata) == 256 * glyph_rows, "fontdata holds 256 glyphs");

// The story, one line per 50 frames; the empty string ends the show. A line wider than the screen has
// spaces where its characters would fall off the edges.
const char *const texts[] = {
    "HELLO FRIENDS AND WELCOME ABOARD!!",
    "THE TRIP BEGINS",
    "OUR FERRY LEAVES THE HARBOUR AT DAWN..",
    "SEAGULLS SCREAM OVER US",
    " THE SEA IS ROUGH AND THE COFFEE IS COLD ",
    "HALF OF THE GANG IS GREEN (NO JOKE!!)",
    "WE COUNT THE WAVES: 1 2 3 ... 99 - BORED",
    "THE CAPTAIN SAYS: TWO MORE HOURS TO GO!",
    "SOMEONE PLAYS CARDS ON THE DECK..",
    "THE SUN COMES OUT... THE WIND GOES DOWN",
    "THERE! WE SEE THE OTHER COAST...",
    "THE HORN BLOWS - WE ARE ALMOST IN",
    "LAND HO!!",
    "WE ROLL OFF THE FERRY AT NOON",
    "INTO THE OLD CAR - A MAP ON MY KNEES!",
    "LEFT AT THE CHURCH. NO - THE OTHER!",
    "ONLY 200 KM TO THE PARTY PLACE NOW!!",
    "THE RADIO PLAYS OUR OLD SONGS",
    "AT THE COTTAGE: COLD BEER. SKOL!",
    "THE SAUNA IS HOT. THE BEER IS NOT",
    "WHO BROUGHT THE SAUSAGES",
    "THE PARTY GOES ON..",
    "THIS LITTLE SHOW WAS MADE BY",
    "PROGRAMMING: KALLE THE 1ST ",
    "PIXEL ART: PIRKKO THE ACE",
    "MUSIC: MOKKE AND HIS THREE SINE WAVES",
    "TEXT: ALL OF US AFTER THE 3RD ROUND!",
    "GREETINGS FLY OUT TO ALL FERRY CREWS",
    "THE HARBOUR PEOPLE!",
    "THE GUY WHO LENT US HIS OLD CAR",
    "ALL SAUNA BUILDERS AND LAKE FOLK!",
    "EVERYONE WHO WATCHED THIS TO THE END..",
    "SPECIAL THANKS TO OUR DEAR MOMS!",
    "WE MISSED THE FERRY HOME..",
    "SEE YOU SOON!!",
    "BYE!!",
    "WE ARE PLANNING THE NEXT ONE",
    "!",
    "  VE ARE DA VORKELZ - THE END (NEXT TIME!)  ",
    "",
};
static_assert(sizeof(texts) / sizeof(texts[0]) == show_lines + 1, "the story's lines and the end mark");

// Image handles, loaded once by init_demo and kept until exit, each named as its image's handle in
// src/show_facts.cmake.
SDL_Surface *image1;
SDL_Surface *boat;
SDL_Surface *boattxt;
SDL_Surface *car;
SDL_Surface *cartxt;
SDL_Surface *zeppelin;
SDL_Surface *zeppelintxt;
SDL_Surface *map;
SDL_Surface *beer;
SDL_Surface *wave1;
SDL_Surface *wave2;

// The handles in the image set's load order, each put at its own image's place.
struct ImageHandles {
    SDL_Surface **at[show_images];
};
constexpr ImageHandles place_handles()
{
    ImageHandles handles{};
    handles.at[show_image_image1] = &image1;
    handles.at[show_image_boat] = &boat;
    handles.at[show_image_boattxt] = &boattxt;
    handles.at[show_image_car] = &car;
    handles.at[show_image_cartxt] = &cartxt;
    handles.at[show_image_zeppelin] = &zeppelin;
    handles.at[show_image_zeppelintxt] = &zeppelintxt;
    handles.at[show_image_map] = &map;
    handles.at[show_image_beer] = &beer;
    handles.at[show_image_wave1] = &wave1;
    handles.at[show_image_wave2] = &wave2;
    return handles;
}
constexpr ImageHandles image_handles = place_handles();
constexpr bool every_image_has_a_handle()
{
    for (SDL_Surface **handle : image_handles.at) {
        if (handle == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(every_image_has_a_handle(), "a handle for every image of the set");

// Whether SDL loaded an image that it can also blit. SDL 1.2.15 keeps a BMP's bit count as the file claims
// it, cut to 8 bits, so an absurd count leaves a surface whose blits crash; and it loads a height of -2^31
// as a surface without rows. An empty wave1 would never end a row of the scene's grid.
bool drawable(SDL_Surface *image)
{
    if (image->w <= 0 || image->h <= 0) {
        SDL_SetError("Image is %dx%d pixels", image->w, image->h);
        return false;
    }
    const SDL_PixelFormat *format = image->format;
    const int bits = format->BitsPerPixel;
    const bool known = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    if (!known || format->BytesPerPixel != (bits + 7) / 8 || (bits == 8 && format->palette == nullptr)) {
        SDL_SetError("Image has an unusable pixel format (%d bits per pixel)", bits);
        return false;
    }
    return true;
}

// BMP file layout: the signature, and where the info header's size, width and height lie (32-bit, or 16-bit
// in the 12-byte header of OS/2 files), in bytes.
constexpr Uint8 bmp_signature[] = {'B', 'M'};
constexpr size_t bmp_header_size_at = 14;
constexpr size_t bmp_width_at = 18;
constexpr Uint32 bmp_core_header_bytes = 12;
constexpr size_t bmp_core_height_at = 20;
constexpr size_t bmp_height_at = 22;

// A little-endian word of `n` bytes at `at`.
long long read_le(const std::vector<Uint8> &bytes, size_t at, int n)
{
    Uint32 v = 0;
    for (int i = n - 1; i >= 0; i--) {
        v = v << 8 | bytes[at + static_cast<size_t>(i)];
    }
    return n == 4 ? static_cast<long long>(static_cast<Sint32>(v)) : static_cast<long long>(v);
}

// Whether a BMP file's header claims a size the show can use, before SDL makes a surface of that size; what
// is not a BMP header is for SDL's loader to judge.
bool size_usable(const std::vector<Uint8> &bytes)
{
    if (bytes.size() < bmp_height_at + 4 || bytes[0] != bmp_signature[0] || bytes[1] != bmp_signature[1]) {
        return true;
    }
    const bool core = read_le(bytes, bmp_header_size_at, 4) == bmp_core_header_bytes;
    const long long w = read_le(bytes, bmp_width_at, core ? 2 : 4);
    const long long h = read_le(bytes, core ? bmp_core_height_at : bmp_height_at, core ? 2 : 4);
    // A negative height is a picture stored from its top row down.
    if (w > show_image_max_side || -w > show_image_max_side || h > show_image_max_side ||
        -h > show_image_max_side) {
        set_reason("%lldx%lld pixels, over the limit of %dx%d", w, h, show_image_max_side,
                   show_image_max_side);
        return false;
    }
    return true;
}

// Loads one image: its surface, or null with SDL's error saying why.
SDL_Surface *load_image(const char *name)
{
    std::vector<Uint8> bytes;
    if (!read_data_file(name, show_image_max_bytes, &bytes) || !size_usable(bytes)) {
        return nullptr;
    }
    // The surface holds its own copy of the pixels.
    return SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
}

// Whether wave1, which steps the scene's grid, is big enough that the grid stays a few dozen tiles.
bool tile_usable(const SDL_Surface *tile)
{
    if (tile->w < show_tile_min_w || tile->h < show_tile_min_h) {
        SDL_SetError("a wave tile of %dx%d pixels, under the least of %dx%d", tile->w, tile->h,
                     show_tile_min_w, show_tile_min_h);
        return false;
    }
    return true;
}

// The most a frame's sway moves the grid, in pixels: |d| is at most the amplitude times |a|.
constexpr int sway_most = static_cast<int>(sway_amplitude * sway_amplitude);
// The most rows and columns of the grid of tiles `w` by `h` pixels, in any frame.
long long grid_rows(int h)
{
    return (sea_bottom - (sea_top - sway_most)) / h + 1;
}
long long grid_columns(int w)
{
    return (grid_right - (grid_left - sway_most)) / w + 1;
}
// The pixels of an image that the screen can show.
long long on_screen(const SDL_Surface *image)
{
    return static_cast<long long>(std::min(image->w, show_screen_w)) * std::min(image->h, show_screen_h);
}
// The boat and the car are drawn once per row, each at most a screen: within the limit whatever their size.
static_assert((sea_bottom - (sea_top - sway_most)) / show_tile_min_h + 1 <=
                  show_scene_max_pixels / (show_screen_w * show_screen_h),
              "a sprite's row of blits stays under the scene's limit");

// Whether a picture drawn once per tile of wave1's grid on `screen` keeps the scene's frame within its limit.
bool scene_drawable(const SDL_Surface *image, const SDL_Surface *screen)
{
    const SDL_PixelFormat *f = image->format;
    const SDL_PixelFormat *s = screen != nullptr ? screen->format : nullptr;
    const bool copied = s != nullptr && f->BitsPerPixel == s->BitsPerPixel && f->Rmask == s->Rmask &&
                        f->Gmask == s->Gmask && f->Bmask == s->Bmask && f->palette == nullptr;
    const long long tiles = grid_rows(wave1->h) * grid_columns(wave1->w);
    const long long work = tiles * on_screen(image) * (copied ? 1 : show_convert_cost);
    if (work > show_scene_max_pixels) {
        // One line of at most the 127 characters SDL 1.2 keeps.
        set_reason(
            "%dx%d pixels drawn %lld times a frame over %dx%d tiles%s: work of %lld, over the limit of %lld",
            image->w, image->h, tiles, wave1->w, wave1->h, copied ? "" : ", converted", work,
            show_scene_max_pixels);
        return false;
    }
    return true;
}

// Magenta, the sprites' transparent colour, in an image's own pixel format.
Uint32 magentakey(const SDL_Surface *image)
{
    return SDL_MapRGB(image->format, 255, 0, 255);
}

} // namespace

// Stores one 16-bit pixel by plain offset arithmetic; offsets outside the pixel memory are skipped.
void putpixel(SDL_Surface *surface, int x, int y, Uint32 pixel)
{
    const Sint64 offset = static_cast<Sint64>(y) * surface->pitch + 2 * static_cast<Sint64>(x);
    const Sint64 size = static_cast<Sint64>(surface->h) * surface->pitch;
    if (offset < 0 || offset + 2 > size) {
        return;
    }
    Uint8 *p = static_cast<Uint8 *>(surface->pixels) + offset;
    *reinterpret_cast<Uint16 *>(p) = static_cast<Uint16>(pixel);
}

// Draws one character with its top-left lit pixel at (x, y); codes below 32 have no glyph.
void drawchar(SDL_Surface *surface, signed char c, int x, int y, Uint32 colour)
{
    if (c < first_glyph) {
        return;
    }
    const bool locked = SDL_MUSTLOCK(surface);
    if (locked && SDL_LockSurface(surface) < 0) {
        fprintf(stderr, "Can't lock screen: %s\n", SDL_GetError());
        return;
    }
    const int glyph = (c - first_glyph) * glyph_rows;
    for (int j = 0; j < glyph_rows; j++) {
        for (int k = 0; k < glyph_cols; k++) {
            if (fontdata[glyph + j] & (0x80 >> k)) {
                const Uint32 shadow = SDL_MapRGB(surface->format, 0, 0, 0);
                putpixel(surface, x + 2 * k - 1, y + j + 1, shadow);
                putpixel(surface, x + 2 * k, y + j, colour);
            }
        }
    }
    if (locked) {
        SDL_UnlockSurface(surface);
    }
}

// Draws a line of text, each character raised or lowered by a fixed sine wobble.
int drawstr(SDL_Surface *surface, const char *str, int x, int y, Uint32 colour)
{
    float angle = 0.0f;
    for (size_t i = 0; i < strlen(str); i++) {
        const int yi = static_cast<int>(wobble_height * std::sin(static_cast<double>(angle)) + y);
        drawchar(surface, static_cast<signed char>(str[i]), x + char_advance * static_cast<int>(i), yi,
                 colour);
        angle += 1.0f;
    }
    return 0;
}

namespace {

// Blits a whole image with its top-left corner at (x, y), positions cut to 16 bits.
void blitat(SDL_Surface *image, SDL_Surface *screen, int x, int y)
{
    SDL_Rect dst;
    dst.x = static_cast<Sint16>(x);
    dst.y = static_cast<Sint16>(y);
    dst.w = static_cast<Uint16>(image->w);
    dst.h = static_cast<Uint16>(image->h);
    SDL_BlitSurface(image, nullptr, screen, &dst);
}

} // namespace

// Draws the scene behind the text: the boat at sea, then the car below the map, then the beer.
void shipshit(SDL_Surface *screen)
{
    static int ctr = 0;              // frames drawn
    static int shipflag = 0;         // stage, only grows
    static int shipx = travel_start; // vehicle travel; its x is travel_origin - shipx

    const double t = static_cast<double>(static_cast<float>(ctr));
    const int a = static_cast<int>(sway_amplitude * std::sin(t / sway_period_a));
    const int d = static_cast<int>(sway_amplitude * std::cos(t / sway_period_d) * a);

    // init_demo loads every image the scene needs, wave1 never empty; before it, nothing is drawn.
    if (wave1 != nullptr) {
        for (int y = sea_top - d; y <= sea_bottom; y += wave1->h) {
            for (int x = d + grid_left; x <= grid_right; x += wave1->w) {
                if (shipflag == 0) {
                    blitat(wave1, screen, x, y);
                } else if (shipflag == 1) {
                    blitat(map, screen, show_screen_w / 2 - map->w / 2, 0);
                } else {
                    blitat(beer, screen, show_screen_w / 2 - beer->w / 2 - d, d);
                }
            }
            if (shipflag == 0) {
                blitat(boat, screen, travel_origin - shipx, boat_y);
            } else if (shipflag == 1) {
                blitat(car, screen, travel_origin - shipx, car_y);
            }
        }
    }

    ctr++;
    shipx += shipflag + 1;
    if (shipx > travel_end) {
        shipflag++;
        shipx = travel_start;
    }
}

int draw_demo(SDL_Surface *screen)
{
    static int texttime = 0; // frames already shown of the current line, 0 to 50
    static int textnum = 0;  // index into texts

    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    shipshit(screen);

    if (texttime > show_line_frames - 1) {
        texttime = 0;
        textnum++;
    }
    if (texts[textnum][0] == '\0') {
        textnum = 0;
        return show_over;
    }

    const Uint32 colour = SDL_MapRGBA(screen->format, 255, static_cast<Uint8>(green_step * texttime), 0, 0);
    const int len = static_cast<int>(strlen(texts[textnum]));
    drawstr(screen, texts[textnum], screen->w / 2 - char_advance / 2 * len, text_y, colour);
    texttime++;

    SDL_Flip(screen);
    return show_frame_ms;
}

const char *demo_text(int n)
{
    return n >= 0 && n < show_lines ? texts[n] : "";
}

int init_demo(SDL_Surface *screen)
{

    // Load every file before giving up, so that each missing one is named.
    int failed = 0;
    for (int i = 0; i < show_images; i++) {
        SDL_Surface **handle = image_handles.at[i];
        const char *name = show_image_files[i];
        bool needed = show_image_needed[i];
        *handle = load_image(name);
        SDL_Surface *image = *handle;
        if (image != nullptr && needed && (!drawable(image) || (handle == &wave1 && !tile_usable(image)))) {
            SDL_FreeSurface(image);
            *handle = nullptr;
        }
        if (*handle == nullptr && needed) {
            fprintf(stderr, "Unable to load image %s: %s\n", name, SDL_GetError());
            failed++;
        }
    }
    // The pictures drawn once per tile, with the tile they are drawn over.
    for (const int i : {show_image_map, show_image_beer}) {
        SDL_Surface **handle = image_handles.at[i];
        if (*handle != nullptr && wave1 != nullptr && !scene_drawable(*handle, screen)) {
            fprintf(stderr, "Unable to load image %s: %s\n", show_image_files[i], SDL_GetError());
            SDL_FreeSurface(*handle);
            *handle = nullptr;
            failed++;
        }
    }
    if (failed > 0) {
        return -1;
    }

    // One key per group, mapped once: the images of a group share one pixel format.
    Uint32 key = magentakey(wave2);
    SDL_SetColorKey(wave1, SDL_SRCCOLORKEY, key);
    SDL_SetColorKey(wave2, SDL_SRCCOLORKEY, key);
    key = magentakey(beer);
    SDL_SetColorKey(beer, SDL_SRCCOLORKEY, key);
    key = magentakey(car);
    for (SDL_Surface *sprite : {car, cartxt, boat, boattxt, zeppelin, zeppelintxt}) {
        SDL_SetColorKey(sprite, SDL_SRCCOLORKEY, key);
    }

    SDL_ShowCursor(SDL_DISABLE);
    return 0;
}
