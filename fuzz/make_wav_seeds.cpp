// Writes the tune fuzzer's seed corpus: short sound files in every format the mixer's loaders know (PCM at
// other rates, widths and channel counts, both ADPCM kinds, AIFF, VOC), and a few damaged ones.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "show.h"
#include "wav_writer.h"

namespace {

// Seeds are short: a mixer buffer or two of sound, so that each run stays fast.
constexpr double seed_seconds = 0.05;
// Most seeds are at the rate the mixer plays in.
constexpr uint32_t mix_rate = show_mix_rate;

// Bytes per ADPCM block and channel, and the seven MS ADPCM predictor pairs every encoder writes.
constexpr uint32_t adpcm_block = 256;
const int16_t ms_adpcm_coefs[7][2] = {
    {256, 0   },
    {512, -256},
    {0,   0   },
    {192, 64  },
    {240, 0   },
    {460, -208},
    {392, -232},
};

// Nibble data for ADPCM blocks: a fixed wandering pattern, decodable whatever it is.
uint8_t nibbles(size_t i)
{
    return static_cast<uint8_t>((i * 37 + 11) ^ (i >> 3));
}

// MS ADPCM: per channel a predictor index, a delta and two first samples, then 4-bit codes.
std::vector<uint8_t> ms_adpcm(uint32_t channels, uint32_t blocks)
{
    const uint32_t align = adpcm_block * channels;
    const uint32_t per_block = (align - 7 * channels) * 8 / (4 * channels) + 2;
    std::vector<uint8_t> extra;
    put_le(extra, 32, 2); // cbSize: the bytes below
    put_le(extra, per_block, 2);
    put_le(extra, 7, 2);
    for (const auto &c : ms_adpcm_coefs) {
        put_le(extra, static_cast<uint16_t>(c[0]), 2);
        put_le(extra, static_cast<uint16_t>(c[1]), 2);
    }
    std::vector<uint8_t> data;
    for (uint32_t b = 0; b < blocks; b++) {
        for (uint32_t c = 0; c < channels; c++) {
            data.push_back(static_cast<uint8_t>((b + c) % 7));
        }
        for (uint32_t c = 0; c < channels; c++) {
            put_le(data, 16, 2); // delta
        }
        for (int s = 0; s < 2; s++) {
            for (uint32_t c = 0; c < channels; c++) {
                put_le(data, static_cast<uint16_t>(1000 * (s + 1)), 2);
            }
        }
        while (data.size() % align != 0) {
            data.push_back(nibbles(data.size()));
        }
    }
    return wav_bytes({wav_ms_adpcm, channels, mix_rate, align, 4, extra}, data);
}

// IMA ADPCM: per channel a first sample and a step index, then 4-bit codes in 4-byte groups per channel.
std::vector<uint8_t> ima_adpcm(uint32_t channels, uint32_t blocks)
{
    const uint32_t align = adpcm_block * channels;
    const uint32_t per_block = (align - 4 * channels) * 8 / (4 * channels) + 1;
    std::vector<uint8_t> extra;
    put_le(extra, 2, 2); // cbSize
    put_le(extra, per_block, 2);
    std::vector<uint8_t> data;
    for (uint32_t b = 0; b < blocks; b++) {
        for (uint32_t c = 0; c < channels; c++) {
            put_le(data, static_cast<uint16_t>(500 * c), 2);
            data.push_back(static_cast<uint8_t>((b * 7 + c) % 89));
            data.push_back(0);
        }
        while (data.size() % align != 0) {
            data.push_back(nibbles(data.size()));
        }
    }
    return wav_bytes({wav_ima_adpcm, channels, mix_rate, align, 4, extra}, data);
}

// A LIST chunk before the data, which the loader must step over.
std::vector<uint8_t> with_list_chunk()
{
    std::vector<uint8_t> info;
    wav_tag(info, "INFO");
    wav_chunk(info, "ISFT", {});
    std::vector<uint8_t> list;
    wav_chunk(list, "LIST", info);
    const std::vector<uint8_t> plain = wav_file(mix_rate, 16, 2, seed_seconds);
    const std::vector<uint8_t> data(plain.begin() + wav_header_bytes, plain.end());
    return wav_bytes({wav_pcm, 2, mix_rate, 4, 16, {}}, data, list);
}

// A plain file whose data chunk claims more than follows it.
std::vector<uint8_t> data_longer_than_file()
{
    std::vector<uint8_t> bytes = wav_file(mix_rate, 16, 2, seed_seconds);
    const uint32_t claimed = 1u << 20;
    for (int i = 0; i < 4; i++) {
        bytes[wav_data_size_at + static_cast<size_t>(i)] = static_cast<uint8_t>(claimed >> (8 * i));
    }
    return bytes;
}

// A plain file cut inside its fmt chunk.
std::vector<uint8_t> cut_in_fmt()
{
    std::vector<uint8_t> bytes = wav_file(mix_rate, 16, 2, seed_seconds);
    bytes.resize(30);
    return bytes;
}

// AIFF: a FORM of a COMM chunk (channels, frames, bits, the rate as an 80-bit float) and an SSND chunk of
// big-endian 16-bit samples.
std::vector<uint8_t> aiff(uint32_t channels)
{
    const uint32_t frames = static_cast<uint32_t>(mix_rate * seed_seconds);
    std::vector<uint8_t> comm;
    wav_tag(comm, "COMM");
    put_be(comm, 18, 4);
    put_be(comm, channels, 2);
    put_be(comm, frames, 4);
    put_be(comm, 16, 2);
    // The rate's 80-bit float: sign and exponent, then the mantissa with its leading 1 at bit 63.
    int exponent = 0;
    while ((mix_rate >> exponent) > 1) {
        exponent++;
    }
    put_be(comm, 16383 + static_cast<uint32_t>(exponent), 2);
    put_be(comm, mix_rate << (31 - exponent), 4);
    put_be(comm, 0, 4);
    std::vector<uint8_t> ssnd;
    wav_tag(ssnd, "SSND");
    put_be(ssnd, 8 + frames * channels * 2, 4);
    put_be(ssnd, 0, 4); // offset
    put_be(ssnd, 0, 4); // block size
    for (uint32_t i = 0; i < frames * channels; i++) {
        put_be(ssnd, static_cast<uint16_t>(static_cast<int16_t>((i % 50) * 400 - 10000)), 2);
    }
    std::vector<uint8_t> out;
    wav_tag(out, "FORM");
    put_be(out, static_cast<uint32_t>(4 + comm.size() + ssnd.size()), 4);
    wav_tag(out, "AIFF");
    out.insert(out.end(), comm.begin(), comm.end());
    out.insert(out.end(), ssnd.begin(), ssnd.end());
    return out;
}

// Creative Voice File: its 26-byte header, one block of 8-bit unsigned sound data, the terminator.
std::vector<uint8_t> voc()
{
    const std::string magic = "Creative Voice File\x1A";
    std::vector<uint8_t> out(magic.begin(), magic.end());
    const uint32_t version = 0x010A;
    put_le(out, 26, 2);
    put_le(out, version, 2);
    put_le(out, (~version + 0x1234) & 0xFFFF, 2);
    const uint32_t rate = 11025;
    const uint32_t samples = static_cast<uint32_t>(rate * seed_seconds);
    out.push_back(1); // sound data
    const uint32_t length = 2 + samples;
    put_le(out, length, 3);
    out.push_back(static_cast<uint8_t>(256 - 1000000 / rate)); // time constant
    out.push_back(0);                                          // 8-bit unsigned
    for (uint32_t i = 0; i < samples; i++) {
        out.push_back(static_cast<uint8_t>(128 + (i % 32) * 4 - 64));
    }
    out.push_back(0); // terminator
    return out;
}

struct Seed {
    const char *name;
    std::function<std::vector<uint8_t>()> make;
};

const Seed seeds[] = {
    {"pcm16-stereo-22050",    [] { return wav_file(mix_rate, 16, 2, seed_seconds); }  },
    {"pcm8-mono-11025",       [] { return wav_file(11025, 8, 1, seed_seconds); }      },
    {"pcm16-mono-44100",      [] { return wav_file(44100, 16, 1, seed_seconds); }     },
    {"pcm8-stereo-8000",      [] { return wav_file(8000, 8, 2, seed_seconds); }       },
    {"pcm16-4ch-22050",       [] { return wav_file(mix_rate, 16, 4, seed_seconds); }  },
    {"pcm16-one-sample",      [] { return wav_file(mix_rate, 16, 2, 1.0 / mix_rate); }},
    {"ms-adpcm-mono",         [] { return ms_adpcm(1, 2); }                           },
    {"ms-adpcm-stereo",       [] { return ms_adpcm(2, 2); }                           },
    {"ima-adpcm-mono",        [] { return ima_adpcm(1, 2); }                          },
    {"ima-adpcm-stereo",      [] { return ima_adpcm(2, 2); }                          },
    {"list-chunk",            with_list_chunk                                         },
    {"data-longer-than-file", data_longer_than_file                                   },
    {"cut-in-fmt",            cut_in_fmt                                              },
    {"aiff-stereo",           [] { return aiff(2); }                                  },
    {"voc-8bit",              voc                                                     },
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_wav_seeds DIR\n");
        return 2;
    }
    for (const Seed &s : seeds) {
        if (!write_file(std::string(argv[1]) + "/" + s.name, s.make())) {
            perror(s.name);
            return 1;
        }
    }
    return 0;
}
