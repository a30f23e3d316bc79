// The check a tune file passes before SDL's and the mixer's loaders may read it.
#ifndef WAV_CHECK_H
#define WAV_CHECK_H

#include <SDL.h>

// Whether the mixer may be handed the file. SDL 1.2.15 reads a WAV file's format fields from its fmt chunk
// however short that chunk is, past the end of the chunk's memory; so a WAV file is walked each way
// SDL 1.2.15 and SDL2 walk it (their headers, the chunks they step over, SDL2's pad bytes) and a short fmt
// chunk refused, as are a format SDL cannot convert and a data chunk claiming 2^31 bytes or more, which
// neither SDL plays; an AIFF file goes through form_usable. SDL_mixer 1.2's VOC loader writes past its buffer
// on a damaged file, its FLAC loader can hand SDL a format it never read, and an Ogg file may claim a rate
// SDL 1.2.15 cannot convert; the show's tune is none of those: they are refused. All else is for the mixer's
// own loaders to judge. The file is read from its start, and left there.
bool wav_usable(SDL_RWops *f);

#endif
