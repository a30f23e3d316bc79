/* SDL 1.2 audio driver for a web page: plays the audio callback's buffers through Web Audio. */
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_audio.h"
#include "../SDL_audio_c.h"
#include "../SDL_audiomem.h"
#include "../SDL_sysaudio.h"

#define WEBAUD_DRIVER_NAME "web"

#define _THIS SDL_AudioDevice *this

/* How far ahead of the speakers the driver keeps buffers queued, and how often it tops the queue up, in
   milliseconds. Without threads the callback runs between the program's frames, from the page's timer. */
#define WEB_AHEAD_MS 250
#define WEB_TOP_UP_MS 20

struct SDL_PrivateAudioData {
    Uint8 *mixbuf;         /* one buffer of the callback's samples, as many bytes as SDL's buffer size */
    SDL_AudioSpec *format; /* the device's format as SDL opened it: its own record, handed to the driver */
};

/* The device that is open, for the page's timer; one at a time, as SDL 1.2 has. */
static SDL_AudioDevice *web_audio;

/* Runs the callback for one buffer, as SDL's own audio thread would; its samples (signed 16-bit,
   interleaved) for the page, or NULL when no device is open. */
EMSCRIPTEN_KEEPALIVE Uint8 *WEB_MixAudio(void)
{
    SDL_AudioDevice *audio = web_audio;
    Uint8 *stream;
    int len;

    if (audio == NULL) {
        return NULL;
    }
    stream = audio->convert.needed ? audio->convert.buf : audio->hidden->mixbuf;
    len = audio->convert.needed ? audio->convert.len : audio->hidden->format->size;
    SDL_memset(stream, audio->convert.needed ? 0 : audio->hidden->format->silence, len);
    if (!audio->paused) {
        audio->hidden->format->callback(audio->hidden->format->userdata, stream, len);
    }
    if (audio->convert.needed) {
        SDL_ConvertAudio(&audio->convert);
        SDL_memcpy(audio->hidden->mixbuf, audio->convert.buf, audio->convert.len_cvt);
    }
    return audio->hidden->mixbuf;
}

/* Opens the page's sound: Module.audioContext (the page makes it, as browsers let sound start only after
   a user's gesture) or a context of its own. Each buffer becomes an AudioBuffer at the callback's own rate,
   started where the one before ends. */
/* clang-format off */
EM_JS(int, web_open_audio, (int freq, int channels, int frames, int ahead_ms, int top_up_ms), {
    var context = Module['audioContext'] || new AudioContext();
    var sound = { context: context, next: 0, playing: [] };
    function topUp() {
        while (sound.next < context.currentTime + ahead_ms / 1000) {
            var samples = _WEB_MixAudio();
            if (!samples) {
                return;
            }
            var pcm = new Int16Array(HEAPU8.buffer, samples, frames * channels);
            var buffer = context.createBuffer(channels, frames, freq);
            for (var c = 0; c < channels; c++) {
                var out = buffer.getChannelData(c);
                for (var i = 0; i < frames; i++) {
                    out[i] = pcm[i * channels + c] / 32768;
                }
            }
            var source = context.createBufferSource();
            source.buffer = buffer;
            source.connect(context.destination);
            // After a gap (the start, or a page kept from running) the queue begins anew a little ahead.
            sound.next = Math.max(sound.next, context.currentTime + top_up_ms / 1000);
            source.start(sound.next);
            sound.next += frames / freq;
            sound.playing.push(source);
            source.onended = function () {
                sound.playing.splice(sound.playing.indexOf(this), 1);
            };
        }
    }
    // The first buffers are mixed on the timer, once the program has unpaused the sound.
    sound.timer = setInterval(topUp, top_up_ms);
    Module.webSound = sound;
    return 0;
});
/* clang-format on */

/* Stops the queued buffers and the timer; the page's context stays, for its next show. */
/* clang-format off */
EM_JS(void, web_close_audio, (void), {
    var sound = Module.webSound;
    if (sound) {
        clearInterval(sound.timer);
        sound.playing.forEach(function (source) {
            source.stop();
        });
        Module.webSound = null;
    }
});
/* clang-format on */

static int WEBAUD_OpenAudio(_THIS, SDL_AudioSpec *format)
{
    /* Web Audio takes any rate; the samples are handed over as 16-bit, mono or stereo. */
    format->format = AUDIO_S16SYS;
    if (format->channels > 2) {
        format->channels = 2;
    }
    SDL_CalculateAudioSpec(format);
    this->hidden->format = format;
    this->hidden->mixbuf = (Uint8 *)SDL_AllocAudioMem(format->size);
    if (this->hidden->mixbuf == NULL) {
        SDL_OutOfMemory();
        return -1;
    }
    web_audio = this;
    web_open_audio(format->freq, format->channels, format->samples, WEB_AHEAD_MS, WEB_TOP_UP_MS);
    /* 1: SDL starts no thread of its own; the page's timer runs the callback. */
    return 1;
}

static void WEBAUD_CloseAudio(_THIS)
{
    web_close_audio();
    web_audio = NULL;
    if (this->hidden->mixbuf != NULL) {
        SDL_FreeAudioMem(this->hidden->mixbuf);
        this->hidden->mixbuf = NULL;
    }
}

static int WEBAUD_Available(void)
{
    return 1;
}

static void WEBAUD_DeleteDevice(SDL_AudioDevice *device)
{
    SDL_free(device->hidden);
    SDL_free(device);
}

static SDL_AudioDevice *WEBAUD_CreateDevice(int devindex)
{
    (void)devindex;
    SDL_AudioDevice *this = (SDL_AudioDevice *)SDL_calloc(1, sizeof(SDL_AudioDevice));
    if (this != NULL) {
        this->hidden = (struct SDL_PrivateAudioData *)SDL_calloc(1, sizeof(*this->hidden));
    }
    if (this == NULL || this->hidden == NULL) {
        SDL_OutOfMemory();
        SDL_free(this);
        return NULL;
    }
    this->OpenAudio = WEBAUD_OpenAudio;
    this->CloseAudio = WEBAUD_CloseAudio;
    this->free = WEBAUD_DeleteDevice;
    return this;
}

AudioBootStrap WEBAUD_bootstrap = {WEBAUD_DRIVER_NAME, "SDL audio through a web page's Web Audio",
                                   WEBAUD_Available, WEBAUD_CreateDevice};
