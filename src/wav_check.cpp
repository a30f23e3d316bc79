// The check a tune file passes before SDL's and the mixer's loaders may read it.
#include "wav_check.h"

#include <climits>
#include <cmath>

#include <SDL_mixer.h>

namespace {

// WAV file layout: the chunk tags SDL reads as little-endian words, and the smallest fmt chunk, in bytes.
constexpr Uint32 tag_riff = 0x46464952; // "RIFF"
constexpr Uint32 tag_wave = 0x45564157; // "WAVE"
constexpr Uint32 tag_fmt = 0x20746D66;  // "fmt "
constexpr Uint32 tag_fact = 0x74636166; // "fact"
constexpr Uint32 tag_list = 0x5453494C; // "LIST"
constexpr Uint32 tag_data = 0x61746164; // "data"
constexpr Uint32 wav_fmt_bytes = 16;
// AIFF and 8SVX files, which the mixer's own loader reads: the tags as the mixer reads them, little-endian.
constexpr Uint32 tag_form = 0x4D524F46; // "FORM"
constexpr Uint32 tag_aiff = 0x46464941; // "AIFF"
constexpr Uint32 tag_8svx = 0x58565338; // "8SVX"
constexpr Uint32 tag_comm = 0x4D4D4F43; // "COMM"
constexpr Uint32 tag_ssnd = 0x444E5353; // "SSND"
constexpr Uint32 tag_vhdr = 0x52444856; // "VHDR"
constexpr Uint32 tag_body = 0x59444F42; // "BODY"
// The start of an Ogg file, by which the mixer picks its Vorbis loader.
constexpr Uint32 tag_oggs = 0x5367674F; // "OggS"
// The start of a Creative Voice file, by which the mixer picks its VOC loader.
constexpr Uint32 tag_crea = 0x61657243; // "Crea"
// The start of a FLAC file, by which the mixer picks its FLAC loader.
constexpr Uint32 tag_flac = 0x43614C66; // "fLaC"

// Reads one little-endian 32-bit word; false at the end of the file.
bool read_word(SDL_RWops *f, Uint32 *word)
{
    unsigned char b[4];
    if (SDL_RWread(f, b, sizeof(b), 1) != 1) {
        return false;
    }
    *word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<Uint32>(b[3]) << 24;
    return true;
}

// WAV encodings whose blocks SDL decodes: MS and IMA ADPCM.
constexpr Uint16 wav_ms_adpcm = 2;
constexpr Uint16 wav_ima_adpcm = 0x11;
// WAV encodings of plain samples, a block one sample of every channel: PCM, IEEE floats, and the extensible
// header, which SDL2 reads as one of those two.
constexpr Uint16 wav_pcm = 1;
constexpr Uint16 wav_float = 3;
constexpr Uint16 wav_extensible = 0xFFFE;

// The most channels, and how many times the mixer's rate a tune's may be above or below it, for SDL 1.2.15
// to convert it. SDL builds its conversion as a list of ten slots, the last step followed by an empty one,
// so nine steps at most: a tenth is called through the list's count, which lies next to it, and more are
// written past the list on the mixer's stack. Towards the mixer's 16-bit stereo, a tune takes up to two
// steps of sample format (sign and size for 8-bit WAV, byte order for 16-bit AIFF), one per doubling or
// halving of its channels (two for 8; for 0 the doubling never ends) and one per doubling of the rate,
// counted in hundreds of Hz: four for 16 times off, nine for 40 Hz (ten steps for a mono tune), endless
// for 0 Hz. So 8 channels and 16 times keep one step spare, and every real tune, 8 to 192 kHz, is well
// inside them.
constexpr unsigned tune_channels_max = 8;
constexpr double tune_rate_factor = 16.0;

// Whether SDL can convert a tune of that many channels at that rate, in Hz, to the format of the mixer, which
// is open when the tune is loaded.
bool convertible(unsigned channels, double rate)
{
    if (channels == 0 || channels > tune_channels_max) {
        SDL_SetError("Tune has %u channels, not 1 to %u", channels, tune_channels_max);
        return false;
    }
    // The mixer rounds a tune's length down to whole sample frames with a mask, right only for frames of a
    // power of two bytes; for others its conversion buffer comes out short and it copies the tune past its
    // end. Every decoder gives samples of 1, 2 or 4 bytes, so the frame is a power of two when the channels
    // are.
    if ((channels & (channels - 1)) != 0) {
        SDL_SetError(
            "Tune has %u channels: the mixer converts only 1, 2, 4 or 8 without writing past its buffer",
            channels);
        return false;
    }
    int mixer_rate = 0;
    if (Mix_QuerySpec(&mixer_rate, nullptr, nullptr) == 0) {
        return true;
    }
    if (!(rate >= mixer_rate / tune_rate_factor && rate <= mixer_rate * tune_rate_factor)) {
        SDL_SetError("Tune's rate of %.0f Hz is more than %.0f times off the mixer's %d Hz", rate,
                     tune_rate_factor, mixer_rate);
        return false;
    }
    return true;
}

// Reads one big-endian 32-bit word; false at the end of the file.
bool read_be_word(SDL_RWops *f, Uint32 *word)
{
    unsigned char b[4];
    if (SDL_RWread(f, b, sizeof(b), 1) != 1) {
        return false;
    }
    *word = static_cast<Uint32>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    return true;
}

// Whether the format the mixer's AIFF loader reads from a COMM chunk (channels, frame count, bits, the rate
// as an 80-bit float: sign and exponent, then the mantissa's top bits) or an 8SVX VHDR chunk (three words,
// then the rate in Hz, one channel) can be converted; a chunk cut short is for the loader to judge.
bool aiff_format_usable(SDL_RWops *f, Uint32 tag)
{
    unsigned char b[18];
    if (tag == tag_vhdr) {
        return SDL_RWread(f, b, 14, 1) != 1 || convertible(1, b[12] << 8 | b[13]);
    }
    if (SDL_RWread(f, b, sizeof(b), 1) != 1) {
        return true;
    }
    const int exponent = ((b[8] & 0x7F) << 8 | b[9]) - 16383;
    const double mantissa =
        static_cast<double>(static_cast<Uint32>(b[10]) << 24 | b[11] << 16 | b[12] << 8 | b[13]);
    const double rate = (b[8] & 0x80) != 0 ? 0.0 : std::ldexp(mantissa, exponent - 31);
    return convertible(static_cast<unsigned>(b[0] << 8 | b[1]), rate);
}

// Whether SDL can decode and convert what a WAV file's fmt chunk describes (encoding, channels, rate in Hz,
// bytes per second, block size, bits): SDL divides by an ADPCM file's block size. SDL2 keeps plain samples in
// whole blocks of the size the file claims, which may be a part of a sample frame; the mixer then copies the
// whole sound into a buffer sized in whole frames, past its end.
bool wav_format_usable(SDL_RWops *f)
{
    unsigned char b[wav_fmt_bytes];
    if (SDL_RWread(f, b, sizeof(b), 1) != 1) {
        return true;
    }
    const unsigned encoding = b[0] | b[1] << 8;
    const unsigned channels = b[2] | b[3] << 8;
    const unsigned block = b[12] | b[13] << 8;
    const unsigned bits = b[14] | b[15] << 8;
    if ((encoding == wav_ms_adpcm || encoding == wav_ima_adpcm) && block == 0) {
        SDL_SetError("WAV ADPCM blocks of 0 bytes");
        return false;
    }
    if (!convertible(channels, b[4] | b[5] << 8 | b[6] << 16 | static_cast<Uint32>(b[7]) << 24)) {
        return false;
    }
    const unsigned frame = channels * ((bits + 7) / 8);
    if ((encoding == wav_pcm || encoding == wav_float || encoding == wav_extensible) && block != frame) {
        SDL_SetError("WAV blocks of %u bytes, not %u for %u channels of %u bits", block, frame, channels,
                     bits);
        return false;
    }
    return true;
}

// Whether the mixer's AIFF loader may read a FORM file, its first word read. The loader walks the chunks
// until it has the two it needs; past the end of the file it goes on with whatever its failed reads left
// in its variables, for ever as likely as not. So the chunks are walked as it walks them, and a file that
// ends first is refused; as is a chunk reaching past where the loader's seek, which takes an int, can go.
bool form_usable(SDL_RWops *f)
{
    Uint32 length = 0;
    Uint32 magic = 0;
    // The loader takes a second word that reads as its "AIFF" tag the other way round for a header
    // without a length. A header cut short leaves it a tag from whatever its failed read left on the
    // stack, often the word before, on which it may walk for ever.
    if (!read_be_word(f, &length) || (length != tag_aiff && !read_word(f, &magic))) {
        SDL_SetError("AIFF file ends in its header");
        return false;
    }
    magic = length == tag_aiff ? tag_aiff : magic;
    if (magic != tag_aiff && magic != tag_8svx) {
        return true;
    }
    const Uint32 first_needed = magic == tag_aiff ? tag_comm : tag_vhdr;
    const Uint32 second_needed = magic == tag_aiff ? tag_ssnd : tag_body;
    bool have_first = false;
    bool have_second = false;
    long at = SDL_RWtell(f);
    while (!have_first || !have_second) {
        Uint32 tag = 0;
        if (SDL_RWseek(f, static_cast<int>(at), RW_SEEK_SET) < 0 || !read_word(f, &tag) ||
            !read_be_word(f, &length)) {
            SDL_SetError("AIFF file ends before its %s and %s chunks", magic == tag_aiff ? "COMM" : "VHDR",
                         magic == tag_aiff ? "SSND" : "BODY");
            return false;
        }
        // A chunk of no length stops the loader, which then names what it misses.
        if (length == 0) {
            return true;
        }
        if ((tag == tag_comm || tag == tag_vhdr) && tag == first_needed && !aiff_format_usable(f, tag)) {
            return false;
        }
        have_first = have_first || tag == first_needed;
        have_second = have_second || tag == second_needed;
        const long long next = static_cast<long long>(at) + 8 + length + (length & 1);
        if (next > INT_MAX) {
            SDL_SetError("AIFF chunk of %u bytes reaches past %d bytes", length, INT_MAX);
            return false;
        }
        at = static_cast<long>(next);
    }
    return true;
}

// How an SDL walks a WAV file's chunks to its data: SDL 1.2.15 takes them one after another and steps over
// only fact and LIST chunks before the format; SDL2 starts every chunk at an even offset, as RIFF lays them
// out, and steps over any chunk before the format.
struct ChunkWalk {
    bool even;     // a chunk of odd length is followed by a pad byte
    bool skip_any; // any chunk before the format is stepped over, not only fact and LIST
};
constexpr ChunkWalk walk_sdl1 = {false, false};
constexpr ChunkWalk walk_sdl2 = {true, true};

// Whether SDL can load the WAV chunks that start at `at`, walked as `walk` says.
bool wav_chunks_usable(SDL_RWops *f, int at, ChunkWalk walk)
{
    if (SDL_RWseek(f, at, RW_SEEK_SET) != at) {
        return true;
    }
    Uint32 tag = 0;
    Uint32 length = 0;
    bool format_read = false;
    while (read_word(f, &tag) && read_word(f, &length)) {
        const int body = SDL_RWtell(f);
        // SDL 1.2.15 refuses a data chunk claiming more than the file holds, the layer's SDL2 plays what
        // there is, but from 2^31 bytes on its length no longer fits the mixer's int and the mixer plays
        // nothing: such a chunk is refused alike on both.
        if (tag == tag_data && format_read && length > INT_MAX) {
            SDL_SetError("WAV data chunk of %u bytes, over the %d a tune may claim", length, INT_MAX);
            return false;
        }
        const bool stepped_over = walk.skip_any || tag == tag_fact || tag == tag_list || tag == tag_fmt;
        if (tag == tag_data || (tag == tag_fmt && format_read) || (!format_read && !stepped_over)) {
            return true;
        }
        if (tag == tag_fmt && length < wav_fmt_bytes) {
            SDL_SetError("WAV format chunk too short: %u of %u bytes", length, wav_fmt_bytes);
            return false;
        }
        if (tag == tag_fmt) {
            if (!wav_format_usable(f)) {
                return false;
            }
            format_read = true;
        }
        // A chunk ending past what a seek takes is left for SDL to fail on; so is a seek that lands
        // elsewhere (SDL's memory files clamp a seek to their ends, which would walk the chunks again).
        const long long next = body + static_cast<long long>(length) + (walk.even ? length & 1 : 0);
        if (body < 0 || next > INT_MAX ||
            SDL_RWseek(f, static_cast<int>(next), RW_SEEK_SET) != static_cast<int>(next)) {
            return true;
        }
    }
    return true;
}

} // namespace

bool wav_usable(SDL_RWops *f)
{
    Uint32 riff = 0;
    bool usable = true;
    const bool read = read_word(f, &riff);
    if (read && riff == tag_form) {
        usable = form_usable(f);
    }
    // Vorbis allows rates from 1 Hz and up to 255 channels, and the mixer's loader takes the header that
    // holds them from the first pages with a good checksum, wherever they start. Rather than find them as
    // it does, every Ogg file is refused, on both SDLs alike: the show's tune is a WAV file.
    if (read && riff == tag_oggs) {
        SDL_SetError(
            "Ogg files are not played: SDL 1.2.15 overruns its conversion on rates far off the mixer's");
        usable = false;
    }
    if (read && riff == tag_crea) {
        SDL_SetError(
            "VOC files are not played: the mixer's VOC loader writes past its buffer on damaged ones");
        usable = false;
    }
    if (read && riff == tag_flac) {
        SDL_SetError(
            "FLAC files are not played: the mixer's FLAC loader can hand SDL a format it never read");
        usable = false;
    }
    // The mixer hands SDL the files that start with "RIFF" or "WAVE". After "RIFF", a length and "WAVE",
    // both SDLs take the chunks that follow; SDL 1.2.15 also takes a header of only a tag and "WAVE", and
    // SDL2 a file that starts with "WAVE" as its chunks from there. Each way an SDL may read the file is
    // walked as that SDL walks it.
    if (read && (riff == tag_riff || riff == tag_wave)) {
        constexpr int after_tag = 4;
        constexpr int after_short_header = 8;
        constexpr int after_header = 12;
        Uint32 second = 0;
        Uint32 third = 0;
        const bool has_second = read_word(f, &second);
        const bool full_header = has_second && riff == tag_riff && read_word(f, &third) && third == tag_wave;
        if (has_second && second == tag_wave) {
            usable = wav_chunks_usable(f, after_short_header, walk_sdl1);
        } else if (full_header) {
            usable = wav_chunks_usable(f, after_header, walk_sdl1);
        }
        if (usable && full_header) {
            usable = wav_chunks_usable(f, after_header, walk_sdl2);
        }
        if (usable && riff == tag_wave) {
            usable = wav_chunks_usable(f, after_tag, walk_sdl2);
        }
    }
    SDL_RWseek(f, 0, RW_SEEK_SET);
    return usable;
}
