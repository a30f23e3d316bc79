// Writes RIFF WAV files: the tune for its generator, and plain PCM of a steady tone or any format given field
// by field for the tests and seeds that make their own sound files.
//
// usage: #include "wav_writer.h" (support/ on the include path); wav_file(rate, bits, channels, seconds) is a
// tone's file, wav_bytes(format, data) any format field by field, wav_chunk / wav_riff its parts.
#ifndef WAV_WRITER_H
#define WAV_WRITER_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

// Format tags of the fmt chunk.
constexpr uint32_t wav_pcm = 1;
constexpr uint32_t wav_ms_adpcm = 2;
constexpr uint32_t wav_ima_adpcm = 0x11;
// A plain PCM file's header, up to its sound data, and the offset of the data chunk's length field in it.
constexpr size_t wav_header_bytes = 44;
constexpr size_t wav_data_size_at = wav_header_bytes - 4;

// The fmt chunk's fields; extra is what follows the 16 plain bytes (the ADPCM formats' own fields).
struct WavFormat {
    uint32_t tag;
    uint32_t channels;
    uint32_t rate;        // sample frames per second
    uint32_t block_align; // bytes per block (PCM: per sample frame)
    uint32_t bits;        // per sample
    std::vector<uint8_t> extra;
};

inline void wav_tag(std::vector<uint8_t> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// One chunk: its tag, its length and its bytes.
inline void wav_chunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &body)
{
    wav_tag(out, tag);
    put_le(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

// A RIFF WAVE file of the given chunks, in order.
inline std::vector<uint8_t> wav_riff(const std::vector<uint8_t> &chunks)
{
    std::vector<uint8_t> out;
    wav_tag(out, "RIFF");
    put_le(out, static_cast<uint32_t>(4 + chunks.size()), 4);
    wav_tag(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// The whole file: RIFF header, fmt chunk, the given chunks before the data, and the data chunk.
inline std::vector<uint8_t> wav_bytes(const WavFormat &f, const std::vector<uint8_t> &data,
                                      const std::vector<uint8_t> &chunks_before_data = {})
{
    std::vector<uint8_t> fmt;
    put_le(fmt, f.tag, 2);      // wFormatTag
    put_le(fmt, f.channels, 2); // nChannels
    put_le(fmt, f.rate, 4);     // nSamplesPerSec
    // nAvgBytesPerSec: whole blocks, as an encoder rounds them.
    const uint32_t frames_per_block =
        f.tag == wav_pcm || f.bits == 0 || f.channels == 0 ? 1 : f.block_align * 8 / (f.bits * f.channels);
    put_le(fmt, f.rate / frames_per_block * f.block_align, 4);
    put_le(fmt, f.block_align, 2); // nBlockAlign
    put_le(fmt, f.bits, 2);        // wBitsPerSample
    fmt.insert(fmt.end(), f.extra.begin(), f.extra.end());

    std::vector<uint8_t> chunks;
    wav_chunk(chunks, "fmt ", fmt);
    chunks.insert(chunks.end(), chunks_before_data.begin(), chunks_before_data.end());
    wav_chunk(chunks, "data", data);
    return wav_riff(chunks);
}

// A plain PCM WAV file of a steady tone: rate in Hz, bits per sample 8 or 16, length in seconds.
inline std::vector<uint8_t> wav_file(int rate, int bits, int channels, double seconds)
{
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
    std::vector<uint8_t> data;
    data.reserve(frames * block);
    constexpr double tone_hz = 440.0;
    constexpr double level = 0.25;
    for (uint32_t i = 0; i < frames; i++) {
        const double v = level * std::sin(2.0 * M_PI * tone_hz * i / rate);
        for (int c = 0; c < channels; c++) {
            if (bits == 8) {
                data.push_back(static_cast<uint8_t>(128 + 127 * v));
            } else {
                put_le(data, static_cast<uint16_t>(static_cast<int16_t>(32767 * v)), 2);
            }
        }
    }
    const WavFormat f = {wav_pcm, static_cast<uint32_t>(channels), static_cast<uint32_t>(rate),
                         block,   static_cast<uint32_t>(bits),     {}};
    return wav_bytes(f, data);
}

#endif
