#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <string>

#include "media/AudioDecoder.h"
#include "media/audio_reference.h"
#include "support/TestData.h"

using audiotest::ReferenceAudioDecoder;
using audiotest::ToSamples;

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    int status = -1;
    int outLen = -1;
    std::vector<int16_t> samples;
};

// Decodes one packet into an output buffer of exactly 12 bytes per input
// byte, so the sanitizer build catches any write beyond it.
Decoded DecodeOne(CAudioDecoder& d, const Bytes& in) {
    Decoded r;
    Bytes out(in.size() * kAudioOutBytesPerInByte + 1, 0);
    r.status = d.Decode(in.data(), static_cast<int>(in.size()), out.data(), &r.outLen);
    if (r.status == MEDIA_OK) r.samples = ToSamples(out, r.outLen);
    return r;
}

using Factory = std::function<std::unique_ptr<CAudioDecoder>()>;

std::unique_ptr<CAudioDecoder> Make(const Factory& f, int mode) {
    auto d = f();
    d->Init();
    d->SetMode(mode);
    return d;
}

const Factory kG711Cam = [] { return std::make_unique<CG711IPcamDecoder>(); };
const Factory kPcm = [] { return std::make_unique<CPCMDecoder>(); };
const Factory kCopy = [] { return std::make_unique<CNotDecode>(); };
const Factory kDvi4 = [] { return std::make_unique<CDVIADPCMDecoder>(); };
const Factory kG711U = [] { return std::make_unique<CG711UDecoder>(); };
const Factory kG726 = [] { return std::make_unique<CG726Decoder>(); };
const Factory kG723 = [] { return std::make_unique<CG723Decoder>(); };
const Factory kIma = [] { return std::make_unique<CIMAADPCMDecoder>(); };
const Factory kAdpcm32 = [] { return std::make_unique<CADPCMDecoder>(32); };
const Factory kAdpcm64 = [] { return std::make_unique<CADPCMDecoder>(64); };

Bytes Fixture(const std::string& name) {
    Bytes b = testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// How closely our samples follow the reference's over a stream.
struct Agreement {
    size_t total = 0;
    size_t same = 0;
    int maxDiff = 0;
    double meanDiff = 0;  // mean absolute difference, in 16-bit sample units
    double snrDb = 1e9;   // reference power over difference power
    double SameShare() const { return total ? double(same) / double(total) : 0; }
};

std::ostream& operator<<(std::ostream& os, const Agreement& a) {
    return os << a.same << " of " << a.total << " samples equal (" << 100 * a.SameShare() << "%), max difference "
              << a.maxDiff << ", mean " << a.meanDiff << ", SNR " << a.snrDb << " dB";
}

// Decodes a stream packet by packet with ours and the reference, state
// carried over, and measures how far the samples part.
Agreement CompareWithReference(CAudioDecoder& ours, ReferenceAudioDecoder& ref, const Bytes& stream, size_t packet) {
    Agreement a;
    EXPECT_TRUE(ref.ok());
    if (!ref.ok()) return a;
    double signal = 0, noise = 0, absSum = 0;
    for (const Bytes& p : testsupport::SplitBlocks(stream, packet)) {
        const Decoded d = DecodeOne(ours, p);
        EXPECT_EQ(d.status, MEDIA_OK);
        const std::vector<int16_t> want = ref.Decode(p);
        EXPECT_EQ(d.samples.size(), want.size()) << "packet at sample " << a.total;
        if (d.samples.size() != want.size()) return a;
        for (size_t i = 0; i < want.size(); ++i) {
            const int diff = std::abs(d.samples[i] - want[i]);
            a.same += diff == 0;
            a.maxDiff = std::max(a.maxDiff, diff);
            absSum += diff;
            signal += double(want[i]) * want[i];
            noise += double(diff) * diff;
        }
        a.total += want.size();
    }
    EXPECT_GT(a.total, 1000u);
    if (a.total) a.meanDiff = absSum / double(a.total);
    if (noise > 0) a.snrDb = 10 * std::log10(signal / noise);
    return a;
}

// Sample for sample the same as the reference.
void ExpectSameAsReference(CAudioDecoder& ours, ReferenceAudioDecoder& ref, const Bytes& stream, size_t packet) {
    const Agreement a = CompareWithReference(ours, ref, stream, packet);
    EXPECT_EQ(a.same, a.total) << a;
}

Bytes VoiceFrame(int words, uint8_t fill, uint8_t counter = 0) {
    Bytes f = {0x00, 0x01, static_cast<uint8_t>(words), counter};
    for (int i = 0; i < 2 * words; ++i) f.push_back(static_cast<uint8_t>(fill + i));
    return f;
}

}  // namespace

TEST(AudioDecoder, MulawExpansionValues) {
    const struct { uint8_t in; int16_t out; } cases[] = {
        {0xFF, 0}, {0x7F, 0}, {0x00, -32124}, {0x80, 32124}, {0xFE, 8}, {0x7E, -8}, {0xEF, 132}, {0x8F, 16764},
    };
    for (const Factory& f : {kG711Cam, kPcm}) {
        auto d = Make(f, 1);
        for (const auto& c : cases) {
            const Decoded r = DecodeOne(*d, {c.in});
            ASSERT_EQ(r.status, MEDIA_OK);
            EXPECT_EQ(r.samples.at(0), c.out) << std::hex << int(c.in);
        }
    }
}

TEST(AudioDecoder, MulawMatchesReference) {
    for (const Factory& f : {kG711Cam, kPcm}) {
        auto d = Make(f, 1);
        ReferenceAudioDecoder ref(AV_CODEC_ID_PCM_MULAW);
        ExpectSameAsReference(*d, ref, Fixture("audio_8k.ulaw"), 160);
    }
}

TEST(AudioDecoder, G726StaysCloseToLibavcodec) {
    // The recommendation's conformance sequences define this decoder
    // (g726_conformance_test); libavcodec departs from the recommendation in
    // its arithmetic, and its encoder made these fixtures, so the two
    // decoders agree only within a tolerance. Measured: 32 kbit/s 95.0% of
    // samples equal, max difference 1648, mean 12.8, 40.3 dB; 24 kbit/s
    // 86.0%, 1664, 32.1, 36.9 dB; 16 kbit/s 25.0%, 7316, 417, 20.3 dB.
    // At 40 kbit/s libavcodec leaks its zero predictor by 2^-8 where the
    // recommendation leaks by 2^-9, and its streams drift away under the
    // recommendation's decoder (1.9 dB, 0.04% equal): no tolerance holds there.
    const struct { const char* file; int mode; int bits; size_t packet; double minSame; double minSnrDb; } cases[] = {
        {"audio_8k_g726_32k.g726", 16, 4, 400, 0.90, 37},
        {"audio_8k_g726_24k.g726", 3, 3, 300, 0.80, 33},
        {"audio_8k_g726_16k.g726", 2, 2, 200, 0.20, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto d = Make(kG726, c.mode);
        ReferenceAudioDecoder ref(AV_CODEC_ID_ADPCM_G726, c.bits);
        const Agreement a = CompareWithReference(*d, ref, Fixture(c.file), c.packet);
        EXPECT_GE(a.SameShare(), c.minSame) << a;
        EXPECT_GE(a.snrDb, c.minSnrDb) << a;
    }
}

TEST(AudioDecoder, G726PacketSizeDoesNotChangeTheSamples) {
    // The state carries from packet to packet: tiny packets of whole code
    // groups decode to the samples of one big packet.
    const struct { const char* file; int mode; size_t packet; } cases[] = {
        {"audio_8k_g726_32k.g726", 16, 77}, {"audio_8k_g726_32k.g726", 1, 1}, {"audio_8k_g726_16k.g726", 2, 33},
        {"audio_8k_g726_24k.g726", 3, 9},   {"audio_8k_g726_40k.g726", 5, 15},
    };
    for (const auto& c : cases) {
        const Bytes stream = Fixture(c.file);
        const Decoded whole = DecodeOne(*Make(kG726, c.mode), stream);
        ASSERT_EQ(whole.status, MEDIA_OK);
        auto d = Make(kG726, c.mode);
        std::vector<int16_t> pieces;
        for (const Bytes& p : testsupport::SplitBlocks(stream, c.packet)) {
            const Decoded r = DecodeOne(*d, p);
            ASSERT_EQ(r.status, MEDIA_OK);
            pieces.insert(pieces.end(), r.samples.begin(), r.samples.end());
        }
        EXPECT_EQ(pieces, whole.samples) << c.file << " packet " << c.packet;
    }
}

TEST(AudioDecoder, G726StaysCloseToLibavcodecOnRandomCodes) {
    // Random codes reach every quantiser level, both signs, the step size
    // limits and large predictor sums. The stream is steered away from the
    // 16-bit rails, where this decoder clamps and the reference wraps.
    // Measured against libavcodec: 16 kbit/s 42% of samples equal, max
    // difference 152, 50.4 dB; 24 kbit/s 19%, 748, 41.4 dB; 32 kbit/s 46%,
    // 760, 43.9 dB; 40 kbit/s 0.4%, 5692, 19.9 dB (the predictor's leak).
    const double minSnrDb[] = {0, 0, 46, 37, 40, 16};
    for (int bits : {2, 3, 4, 5}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        std::mt19937 rng(1234u + static_cast<unsigned>(bits));
        const int full = 1 << bits;
        G72xState steer;
        G72xReset(&steer);
        Bytes stream;
        uint32_t acc = 0;
        int have = 0;
        for (int i = 0; i < 24000; ++i) {
            // The random code if its sample stays clear of the rails, else
            // the code with the smallest sample.
            int code = static_cast<int>(rng() % full);
            auto magnitude = [&](int c) {
                G72xState trial = steer;
                return std::abs(static_cast<int>(G72xDecode(&trial, c, bits)));
            };
            if (magnitude(code) > 16000) {
                for (int c = 0; c < full; ++c) code = magnitude(c) < magnitude(code) ? c : code;
            }
            G72xDecode(&steer, code, bits);
            // Most significant bits first, as the reference reads them.
            acc = (acc << bits) | static_cast<uint32_t>(code);
            have += bits;
            while (have >= 8) {
                have -= 8;
                stream.push_back(static_cast<uint8_t>(acc >> have));
            }
        }
        const int mode = bits == 4 ? 16 : bits;
        auto d = Make(kG726, mode);
        ReferenceAudioDecoder ref(AV_CODEC_ID_ADPCM_G726, bits);
        const Agreement a = CompareWithReference(*d, ref, stream, static_cast<size_t>(40 * bits));
        EXPECT_GE(a.snrDb, minSnrDb[bits]) << a;
    }
}

TEST(AudioDecoder, G723StaysCloseToLibavcodecLeastSignificantFirst) {
    // The 24 kbit/s core of the recommendation against libavcodec's
    // least-significant-first G.726; measured 86.0% of samples equal, max
    // difference 1664, mean 32.1, 36.9 dB (a code order mixed up would not
    // come near).
    auto d = Make(kG723, 1);
    ReferenceAudioDecoder ref(AV_CODEC_ID_ADPCM_G726LE, 3);
    const Agreement a = CompareWithReference(*d, ref, Fixture("audio_8k_g726le_24k.g726"), 300);
    EXPECT_GE(a.SameShare(), 0.80) << a;
    EXPECT_GE(a.snrDb, 33) << a;
}

TEST(AudioDecoder, CodeOrderWithinBytes) {
    // What each packet must decode as: the codes in order through a fresh core.
    const struct { Factory f; int mode; Bytes in; std::vector<int> codes; int bits; } cases[] = {
        {kG726, 16, {0x8F}, {8, 15}, 4},
        {kG726, 2, {0x1B}, {0, 1, 2, 3}, 2},
        {kG726, 3, {0xFA, 0xC6, 0x88}, {7, 6, 5, 4, 3, 2, 1, 0}, 3},
        {kG726, 5, {0x00, 0x44, 0x32, 0x14, 0xC7}, {0, 1, 2, 3, 4, 5, 6, 7}, 5},
        {kG723, 1, {0x88, 0xC6, 0xFA}, {0, 1, 2, 3, 4, 5, 6, 7}, 3},
    };
    for (const auto& c : cases) {
        auto d = Make(c.f, c.mode);
        const Decoded r = DecodeOne(*d, c.in);
        ASSERT_EQ(r.status, MEDIA_OK);
        G72xState s;
        G72xReset(&s);
        std::vector<int16_t> want;
        for (int code : c.codes) want.push_back(G72xDecode(&s, code, c.bits));
        EXPECT_EQ(r.samples, want) << "mode " << c.mode;
    }
}

TEST(AudioDecoder, G726StateCarriesOverUntilInit) {
    const Bytes stream = Fixture("audio_8k_g726_32k.g726");
    const Bytes first(stream.begin(), stream.begin() + 400);
    const Bytes second(stream.begin() + 400, stream.begin() + 800);
    auto carried = Make(kG726, 16);
    DecodeOne(*carried, first);
    const Decoded afterFirst = DecodeOne(*carried, second);
    auto fresh = Make(kG726, 16);
    EXPECT_NE(DecodeOne(*fresh, second).samples, afterFirst.samples);
    // SetMode keeps the state; Init resets it.
    carried->SetMode(16);
    carried->Init();
    EXPECT_EQ(DecodeOne(*carried, second).samples, DecodeOne(*Make(kG726, 16), second).samples);
}

TEST(AudioDecoder, G726ClampsAtEveryRate) {
    // Long runs of the largest positive code drive the reconstruction to the rails.
    const struct { int mode; uint8_t byte; } cases[] = {{2, 0x55}, {3, 0x6D}, {16, 0x77}, {5, 0x7B}};
    for (const auto& c : cases) {
        auto d = Make(kG726, c.mode);
        const Decoded r = DecodeOne(*d, Bytes(3000, c.byte));
        ASSERT_EQ(r.status, MEDIA_OK);
        int lo = 0, hi = 0;
        for (int16_t s : r.samples) {
            lo = std::min<int>(lo, s);
            hi = std::max<int>(hi, s);
        }
        // Four times the reconstruction passes 16 bits here: it must stop at
        // the rail, not wrap into a sample of the other sign.
        EXPECT_EQ(hi, 32767) << "mode " << c.mode;
        (void)lo;
    }
}

TEST(AudioDecoder, ImaBlocksMatchReference) {
    // The fixture's 1024-byte blocks cut to their first 256 bytes are valid 256-byte blocks.
    const Bytes wav = Fixture("audio_8k_ima.wav");
    size_t pos = 12;
    Bytes data;
    while (pos + 8 <= wav.size()) {
        const uint32_t size = wav[pos + 4] | wav[pos + 5] << 8 | wav[pos + 6] << 16 | wav[pos + 7] << 24;
        if (std::memcmp(&wav[pos], "data", 4) == 0) {
            data.assign(wav.begin() + pos + 8, wav.begin() + std::min<size_t>(wav.size(), pos + 8 + size));
            break;
        }
        pos += 8 + size + (size & 1);
    }
    ASSERT_GE(data.size(), 4096u);
    Bytes blocks;
    for (size_t b = 0; b + 1024 <= data.size(); b += 1024) blocks.insert(blocks.end(), &data[b], &data[b] + 256);
    auto d = Make(kIma, 1);
    ReferenceAudioDecoder ref(AV_CODEC_ID_ADPCM_IMA_WAV, 4, 256);
    ExpectSameAsReference(*d, ref, blocks, 256);
    // Several blocks in one packet decode as the same blocks one by one.
    const Decoded both = DecodeOne(*d, Bytes(blocks.begin(), blocks.begin() + 512));
    Bytes second(blocks.begin() + 256, blocks.begin() + 512);
    std::vector<int16_t> want = DecodeOne(*d, Bytes(blocks.begin(), blocks.begin() + 256)).samples;
    const std::vector<int16_t> tail = DecodeOne(*d, second).samples;
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(both.samples, want);
}

TEST(AudioDecoder, OutputLengths) {
    const struct { const char* name; Factory f; int mode; int len; int outLen; } cases[] = {
        {"mu-law 160", kG711Cam, 1, 160, 320},
        {"mu-law mode 2", kG711Cam, 2, 7, 14},
        {"pcm 160", kPcm, 1, 160, 320},
        {"copy", kCopy, 1, 7, 7},
        {"g726 32k 400", kG726, 16, 400, 1600},
        {"g726 mode 1 is 32k", kG726, 1, 10, 40},
        {"g726 16k", kG726, 2, 10, 80},
        {"g726 24k group", kG726, 3, 3, 16},
        {"g726 24k partial group", kG726, 3, 4, 20},
        {"g726 40k group", kG726, 5, 5, 16},
        {"g726 40k partial group", kG726, 5, 7, 22},
        {"g723 300", kG723, 1, 300, 1600},
        {"g723 one byte", kG723, 1, 1, 4},
        {"g723 two bytes", kG723, 2, 2, 10},
        {"ima 512", kIma, 1, 512, 2020},
        {"ima 300", kIma, 1, 300, 1010},
        {"ima short block", kIma, 1, 255, 0},
        {"ima mode 2", kIma, 2, 1024, 0},
        {"adpcm h32", kAdpcm32, 1, 32 + 8 * 50, 1600},
        {"adpcm h64 mode 2", kAdpcm64, 2, 64 + 8 * 50, 1600},
        {"adpcm partial group", kAdpcm32, 1, 32 + 8 + 5, 32},
        {"adpcm header only", kAdpcm32, 1, 32, 0},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        auto d = Make(c.f, c.mode);
        Bytes in(static_cast<size_t>(c.len));
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        const Decoded r = DecodeOne(*d, in);
        EXPECT_EQ(r.status, MEDIA_OK) << c.name;
        EXPECT_EQ(r.outLen, c.outLen) << c.name;
    }
}

TEST(AudioDecoder, ChecksInOrder) {
    // Mode first, then missing buffers, then length; G.726 answers 2 for all.
    const struct { const char* name; Factory f; int mode; bool nullIn; bool nullOut; int len; int want; } cases[] = {
        {"copy mode 2", kCopy, 2, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"copy mode 2 before null", kCopy, 2, true, true, 0, MEDIA_ERR_AUDIO_MODE},
        {"mu-law mode 3", kG711Cam, 3, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"pcm mode 0", kPcm, 0, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"dvi4 mode 5", kDvi4, 5, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"g711u mode 16", kG711U, 16, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"g723 mode 3", kG723, 3, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"ima mode 3", kIma, 3, false, false, 4, MEDIA_ERR_AUDIO_MODE},
        {"adpcm mode 4", kAdpcm32, 4, false, false, 40, MEDIA_ERR_AUDIO_MODE},
        {"mu-law null in", kG711Cam, 1, true, false, 4, MEDIA_ERR_INVALID_PARAM},
        {"mu-law null out before length", kG711Cam, 1, false, true, 0, MEDIA_ERR_INVALID_PARAM},
        {"copy empty", kCopy, 1, false, false, 0, MEDIA_ERR_INVALID_SIZE},
        {"g723 negative", kG723, 2, false, false, -3, MEDIA_ERR_INVALID_SIZE},
        {"ima empty", kIma, 1, false, false, 0, MEDIA_ERR_INVALID_SIZE},
        {"adpcm empty", kAdpcm64, 2, false, false, 0, MEDIA_ERR_INVALID_SIZE},
        {"dvi4 empty", kDvi4, 1, false, false, 0, MEDIA_ERR_INVALID_SIZE},
        {"g726 any mode", kG726, 77, false, false, 4, MEDIA_OK},
        {"g726 null in", kG726, 16, true, false, 4, MEDIA_ERR_INVALID_PARAM},
        {"g726 null out", kG726, 16, false, true, 4, MEDIA_ERR_INVALID_PARAM},
        {"g726 empty", kG726, 16, false, false, 0, MEDIA_ERR_INVALID_PARAM},
        // Lengths whose output would not fit an int are refused before any byte is read.
        {"mu-law huge", kG711Cam, 1, false, false, INT_MAX, MEDIA_ERR_INVALID_SIZE},
        {"g726 huge", kG726, 2, false, false, INT_MAX, MEDIA_ERR_INVALID_PARAM},
    };
    for (const auto& c : cases) {
        auto d = Make(c.f, c.mode);
        uint8_t in[4] = {0x10, 0x20, 0x30, 0x40};
        uint8_t out[64] = {};
        int outLen = -7;
        const int st = d->Decode(c.nullIn ? nullptr : in, c.len, c.nullOut ? nullptr : out, &outLen);
        EXPECT_EQ(st, c.want) << c.name;
        if (st != MEDIA_OK) {
            EXPECT_EQ(outLen, -7) << c.name;
        }
    }
}

TEST(AudioDecoder, HeaderAdpcmRuleDiffersFromIma) {
    // Header: 24 bytes never read, then predictor A, index A, pad, predictor B, index B, pad.
    auto packet = [](int predA, int idxA, int predB, int idxB, const Bytes& data) {
        Bytes p(24, 0xEE);
        const Bytes tail = {uint8_t(predA & 0xFF), uint8_t((predA >> 8) & 0xFF), uint8_t(idxA), 0xEE,
                            uint8_t(predB & 0xFF), uint8_t((predB >> 8) & 0xFF), uint8_t(idxB), 0xEE};
        p.insert(p.end(), tail.begin(), tail.end());
        p.insert(p.end(), data.begin(), data.end());
        return p;
    };
    auto d = Make(kAdpcm32, 1);
    // Code 7 at index 0: the index moves to 8 first (step 16), difference 15 * 16 / 8 = 30;
    // IMA would use step 7 and give 11. Then code 15 at index 16 (step 34): -(15 * 34 / 8) = -63.
    Decoded r = DecodeOne(*d, packet(0, 0, 100, 0, {0xF7, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(r.status, MEDIA_OK);
    ASSERT_EQ(r.samples.size(), 16u);
    EXPECT_EQ(r.samples[0], 130);
    EXPECT_EQ(r.samples[1], 130 - 63);
    // Index from the header is clamped to 88, predictor clamped to the 16-bit range.
    r = DecodeOne(*d, packet(0, 0, 32700, 200, {0x07, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.samples[0], 32767);
    // Mode 2 interleaves state A (bytes 0-3) and state B (bytes 4-7); code 0 at index 0 keeps the predictor.
    d->SetMode(2);
    r = DecodeOne(*d, packet(1000, 0, -1000, 0, Bytes(8, 0)));
    ASSERT_EQ(r.samples.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(r.samples[i], i % 2 ? -1000 : 1000) << i;
    // Mode 1 uses state B for every code.
    d->SetMode(1);
    r = DecodeOne(*d, packet(1000, 0, -1000, 0, Bytes(8, 0)));
    for (int16_t s : r.samples) EXPECT_EQ(s, -1000);
    // Shorter than the header: refused, nothing read past the packet.
    EXPECT_EQ(DecodeOne(*d, Bytes(31, 0)).status, MEDIA_ERR_INVALID_SIZE);
    auto small = Make([] { return std::make_unique<CADPCMDecoder>(3); }, 1);
    EXPECT_EQ(static_cast<CADPCMDecoder&>(*small).GetHeaderSize(), 8);
}

TEST(AudioDecoder, VoiceFramesG711) {
    // Two frames of 80 words: 328 bytes, 320 samples, in order.
    Bytes packet = VoiceFrame(80, 0x10, 1);
    const Bytes second = VoiceFrame(80, 0x90, 2);
    packet.insert(packet.end(), second.begin(), second.end());
    ASSERT_EQ(packet.size(), 328u);
    auto d = Make(kG711U, 1);
    const Decoded r = DecodeOne(*d, packet);
    ASSERT_EQ(r.status, MEDIA_OK);
    ASSERT_EQ(r.outLen, 640);
    Bytes payloads(packet.begin() + 4, packet.begin() + 164);
    payloads.insert(payloads.end(), packet.begin() + 168, packet.end());
    auto mulaw = Make(kG711Cam, 1);
    EXPECT_EQ(r.samples, DecodeOne(*mulaw, payloads).samples);
}

TEST(AudioDecoder, VoiceFramesDvi4) {
    // Block header: predictor 256 (big-endian), index 0; codes high nibble first.
    Bytes packet = {0x00, 0x01, 3, 0, 0x01, 0x00, 0x00, 0x00, 0x70, 0x08};
    auto d = Make(kDvi4, 2);
    const Decoded r = DecodeOne(*d, packet);
    ASSERT_EQ(r.status, MEDIA_OK);
    // 7 at step 7: +11 -> 267 (index 8); 0 at step 16: +2 -> 269 (index 7);
    // 0 at step 14: +1 -> 270 (index 6); 8 at step 13: -1 -> 269.
    EXPECT_EQ(r.samples, (std::vector<int16_t>{267, 269, 270, 269}));
    // The state is reset per packet: the same packet decodes the same again.
    EXPECT_EQ(DecodeOne(*d, packet).samples, r.samples);
}

TEST(AudioDecoder, VoiceFramesThatDoNotFitAreRefused) {
    const struct { const char* name; Factory f; Bytes packet; int want; } cases[] = {
        {"header cut", kG711U, {0x00, 0x01, 0x02}, MEDIA_ERR_INVALID_SIZE},
        {"payload cut", kG711U, {0x00, 0x01, 0x02, 0x00, 1, 2, 3}, MEDIA_ERR_INVALID_SIZE},
        {"second frame cut", kG711U, {0x00, 0x01, 0x01, 0x00, 1, 2, 0x00, 0x01, 0x05, 0x00, 1}, MEDIA_ERR_INVALID_SIZE},
        {"dvi4 payload shorter than its block header", kDvi4, {0x00, 0x01, 0x01, 0x00, 1, 2}, MEDIA_ERR_INVALID_SIZE},
        {"empty frame", kG711U, {0x00, 0x01, 0x00, 0x00}, MEDIA_OK},
        {"one byte", kDvi4, {0x00}, MEDIA_ERR_INVALID_SIZE},
    };
    for (const auto& c : cases) {
        auto d = Make(c.f, 1);
        const Decoded r = DecodeOne(*d, c.packet);
        EXPECT_EQ(r.status, c.want) << c.name;
        if (r.status == MEDIA_OK) {
            EXPECT_EQ(r.outLen, 0) << c.name;
        }
    }
}

TEST(AudioDecoder, VoiceFrameTotalsBeyondSixteenBits) {
    // 100 frames of 255 words give 102000 bytes, beyond a 16-bit total.
    Bytes packet;
    for (int i = 0; i < 100; ++i) {
        const Bytes f = VoiceFrame(255, static_cast<uint8_t>(i));
        packet.insert(packet.end(), f.begin(), f.end());
    }
    auto d = Make(kG711U, 1);
    const Decoded r = DecodeOne(*d, packet);
    ASSERT_EQ(r.status, MEDIA_OK);
    EXPECT_EQ(r.outLen, 100 * 510 * 2);
}

TEST(AudioDecoder, HostilePacketsStayInsideTheirBuffers) {
    const Factory all[] = {kG711Cam, kPcm, kCopy, kDvi4, kG711U, kG726, kG723, kIma, kAdpcm32, kAdpcm64};
    const int sizes[] = {1, 2, 3, 4, 5, 7, 9, 31, 33, 65, 255, 257, 511, 1023, 4099};
    std::mt19937 rng(11);
    for (const Factory& f : all) {
        for (int mode : {1, 2, 3, 5, 16}) {
            auto d = Make(f, mode);
            for (int n : sizes) {
                Bytes in(static_cast<size_t>(n));
                for (auto& b : in) b = static_cast<uint8_t>(rng());
                if (n >= 4 && rng() % 2) in[2] = static_cast<uint8_t>(n / 2);  // plausible frame lengths
                const Decoded r = DecodeOne(*d, in);
                if (r.status == MEDIA_OK) {
                    EXPECT_GE(r.outLen, 0);
                    EXPECT_LE(r.outLen, n * kAudioOutBytesPerInByte);
                    EXPECT_EQ(r.outLen % 2 == 0 || dynamic_cast<CNotDecode*>(d.get()), true);
                }
            }
        }
    }
}
