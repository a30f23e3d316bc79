// The check a WAV file passes before SDL's loader may read it: shared by the program and its recorder.
#ifndef WAV_CHECK_H
#define WAV_CHECK_H

#include <climits>
#include <cstdio>

#include <SDL.h>

// WAV file layout: the chunk tags SDL reads as little-endian words, and the smallest fmt chunk, in bytes.
inline constexpr Uint32 tag_riff = 0x46464952; // "RIFF"
inline constexpr Uint32 tag_wave = 0x45564157; // "WAVE"
inline constexpr Uint32 tag_fmt = 0x20746D66;  // "fmt "
inline constexpr Uint32 tag_fact = 0x74636166; // "fact"
inline constexpr Uint32 tag_list = 0x5453494C; // "LIST"
inline constexpr Uint32 wav_fmt_bytes = 16;

// Reads one little-endian 32-bit word; false at the end of the file.
inline bool read_word(FILE *f, Uint32 *word)
{
    unsigned char b[4];
    if (fread(b, sizeof(b), 1, f) != 1) {
        return false;
    }
    *word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<Uint32>(b[3]) << 24;
    return true;
}

// Whether the mixer may be handed the file. SDL 1.2.15 reads a WAV file's format fields from its fmt chunk
// however short that chunk is, past the end of the chunk's memory; so a WAV file is walked as SDL walks it
// (RIFF header, fact and LIST chunks stepped over) and a short fmt chunk refused. All else, a file that
// cannot be read too, is for the mixer's own loaders to judge.
inline bool wav_usable(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return true;
    }
    Uint32 riff = 0;
    Uint32 word = 0;
    bool usable = true;
    // The mixer hands SDL the files that start with "RIFF" or "WAVE"; SDL also takes a header of only a
    // tag and "WAVE".
    if (read_word(f, &riff) && (riff == tag_riff || riff == tag_wave) && read_word(f, &word) &&
        (word == tag_wave || (riff == tag_riff && read_word(f, &word) && word == tag_wave))) {
        Uint32 tag = 0;
        Uint32 length = 0;
        while (read_word(f, &tag) && read_word(f, &length)) {
            if (tag != tag_fact && tag != tag_list) {
                if (tag == tag_fmt && length < wav_fmt_bytes) {
                    SDL_SetError("WAV format chunk too short: %u of %u bytes", length, wav_fmt_bytes);
                    usable = false;
                }
                break;
            }
            // A length past what a seek takes is left for SDL to fail on.
            if (length > INT_MAX || fseek(f, static_cast<long>(length), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    fclose(f);
    return usable;
}

#endif
