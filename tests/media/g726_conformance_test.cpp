// The decoder conformance sequences of ITU-T G.726 (tests/data/itu-g726):
// every code sequence, decoded from the reset state at its rate, must give
// the expected G.711 output word for word, for A-law and mu-law lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioDecoder.h"
#include "media/G72xCodec.h"
#include "support/TestData.h"

namespace {

// The sequences are 16-bit little-endian words, one value each.
std::vector<int> Words(const std::string& name) {
    const std::vector<uint8_t> b = testsupport::ReadFileBytes(testsupport::DataDir() + "/itu-g726/" + name);
    EXPECT_FALSE(b.empty()) << name;
    std::vector<int> w(b.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = b[2 * i] | (b[2 * i + 1] << 8);
    return w;
}

struct Sequence {
    std::string input;
    std::string expected;
    bool alaw;
};

// The pairings of the sequences at one rate ("16", "24", "32", "40"): the
// normal (rn) and overload (rv) sets, each coded for an A-law and a mu-law
// line and decoded to both laws, and the i-set decoded to both laws.
std::vector<Sequence> SequencesAt(const std::string& rate) {
    std::vector<Sequence> all;
    for (const std::string set : {"rn", "rv"}) {
        all.push_back({set + rate + "fa.i", set + rate + "fa.o", true});
        all.push_back({set + rate + "fa.i", set + rate + "fx.o", false});
        all.push_back({set + rate + "fm.i", set + rate + "fm.o", false});
        all.push_back({set + rate + "fm.i", set + rate + "fc.o", true});
    }
    all.push_back({"i" + rate, "ri" + rate + "fa.o", true});
    all.push_back({"i" + rate, "ri" + rate + "fm.o", false});
    return all;
}

// Decodes codes from the reset state; returns the index of the first word
// that differs from expected (or -1) and counts the differing words.
int FirstDifference(const std::vector<int>& codes, const std::vector<int>& expected, int bits, bool alaw,
                    int* differing) {
    G72xState s;
    G72xReset(&s);
    int first = -1;
    *differing = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const G72xStep step = G72xDecodeStep(&s, codes[i], bits);
        const int got = G72xG711Output(step, codes[i], bits, alaw);
        if (got != expected[i]) {
            ++*differing;
            if (first < 0) first = static_cast<int>(i);
        }
    }
    return first;
}

}  // namespace

TEST(G726Conformance, EverySequenceWordForWord) {
    const struct { const char* rate; int bits; } rates[] = {{"16", 2}, {"24", 3}, {"32", 4}, {"40", 5}};
    for (const auto& r : rates) {
        for (const Sequence& q : SequencesAt(r.rate)) {
            SCOPED_TRACE(q.input + " -> " + q.expected);
            const std::vector<int> codes = Words(q.input);
            const std::vector<int> expected = Words(q.expected);
            ASSERT_EQ(codes.size(), expected.size());
            ASSERT_GE(codes.size(), 2048u);
            for (int c : codes) ASSERT_LT(c, 1 << r.bits);
            int differing = 0;
            const int first = FirstDifference(codes, expected, r.bits, q.alaw, &differing);
            EXPECT_EQ(first, -1) << differing << " of " << codes.size() << " words differ";
        }
    }
}

TEST(G726Conformance, PlayerSamplesAreFourTimesTheReconstruction) {
    // The conformance codes packed as the player's packets carry them
    // (G.726 most significant bits first, G.723 least significant first),
    // decoded in small packets with the state carried over: every sample is
    // the verified reconstruction times 4, clamped to 16 bits.
    const struct { const char* name; int bits; int mode; bool g723; } cases[] = {
        {"16", 2, 2, false}, {"24", 3, 3, false}, {"32", 4, 16, false}, {"40", 5, 5, false}, {"24", 3, 1, true},
    };
    int clamped = 0;
    for (const auto& c : cases) {
        for (const std::string& input : {std::string("rn") + c.name + "fa.i", std::string("rv") + c.name + "fm.i",
                                        std::string("i") + c.name}) {
            SCOPED_TRACE(input + (c.g723 ? " as G.723" : ""));
            const std::vector<int> codes = Words(input);
            std::vector<uint8_t> stream;
            uint32_t acc = 0;
            int have = 0;
            for (int code : codes) {
                if (c.g723) {
                    acc |= static_cast<uint32_t>(code) << have;
                    have += c.bits;
                    for (; have >= 8; have -= 8, acc >>= 8) stream.push_back(static_cast<uint8_t>(acc));
                } else {
                    acc = (acc << c.bits) | static_cast<uint32_t>(code);
                    have += c.bits;
                    for (; have >= 8; have -= 8) stream.push_back(static_cast<uint8_t>(acc >> (have - 8)));
                }
            }
            ASSERT_EQ(have, 0);

            std::unique_ptr<CAudioDecoder> d;
            if (c.g723) {
                d = std::make_unique<CG723Decoder>();
            } else {
                d = std::make_unique<CG726Decoder>();
            }
            d->Init();
            d->SetMode(c.mode);
            std::vector<int16_t> samples;
            const size_t packet = static_cast<size_t>(15 * c.bits);  // whole code groups
            for (size_t off = 0; off < stream.size(); off += packet) {
                const int len = static_cast<int>(std::min(packet, stream.size() - off));
                std::vector<uint8_t> out(static_cast<size_t>(len) * kAudioOutBytesPerInByte);
                int outLen = 0;
                ASSERT_EQ(d->Decode(stream.data() + off, len, out.data(), &outLen), MEDIA_OK);
                for (int i = 0; i + 1 < outLen; i += 2) samples.push_back(static_cast<int16_t>(out[i] | (out[i + 1] << 8)));
            }
            ASSERT_EQ(samples.size(), codes.size());

            G72xState s;
            G72xReset(&s);
            for (size_t i = 0; i < codes.size(); ++i) {
                const int sr = G72xDecodeStep(&s, codes[i], c.bits).sr;
                const int want = std::clamp(4 * sr, -32768, 32767);
                clamped += want != 4 * sr;
                ASSERT_EQ(samples[i], want) << "sample " << i;
            }
        }
    }
    // The overload sequences reach the rails.
    EXPECT_GT(clamped, 0);
}
