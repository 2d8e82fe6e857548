#include "media/G72xCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace {

// Per code (sign bit first, negative magnitudes in one's complement): log of
// the normalised reconstructed difference (DQLN), the scale factor
// multiplier W(I) times 32 and the speed-control function F(I).
struct CodeEntry {
    int16_t dqln;
    int32_t w32;
    int8_t fi;
    int8_t sign;
};

struct RateMagnitudes {
    int16_t dqln[16];
    int16_t wi[16];
    int8_t fi[16];
};

constexpr RateMagnitudes kMag16 = {{116, 365}, {-22, 439}, {0, 7}};
constexpr RateMagnitudes kMag24 = {{-2048, 135, 273, 373}, {-4, 30, 137, 582}, {0, 1, 2, 7}};
constexpr RateMagnitudes kMag32 = {{-2048, 4, 135, 213, 273, 323, 373, 425},
                                   {-12, 18, 41, 64, 112, 198, 355, 1122},
                                   {0, 0, 0, 1, 1, 1, 3, 7}};
constexpr RateMagnitudes kMag40 = {
    {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566},
    {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6}};

template <int Bits>
constexpr std::array<CodeEntry, (1 << Bits)> MakeCodeTable(const RateMagnitudes& m) {
    std::array<CodeEntry, (1 << Bits)> t{};
    constexpr int half = 1 << (Bits - 1);
    for (int code = 0; code < 2 * half; ++code) {
        const int sign = code >= half ? 1 : 0;
        const int mag = sign ? 2 * half - 1 - code : code;
        t[code] = {m.dqln[mag], m.wi[mag] * 32, m.fi[mag], static_cast<int8_t>(sign)};
    }
    return t;
}

constexpr auto kCodes2 = MakeCodeTable<2>(kMag16);
constexpr auto kCodes3 = MakeCodeTable<3>(kMag24);
constexpr auto kCodes4 = MakeCodeTable<4>(kMag32);
constexpr auto kCodes5 = MakeCodeTable<5>(kMag40);

// Antilog of a non-negative log difference (4-bit exponent, 7-bit mantissa).
constexpr std::array<uint16_t, 2048> kAntilog = [] {
    std::array<uint16_t, 2048> t{};
    for (int dql = 0; dql < 2048; ++dql) {
        const int dex = dql >> 7;
        const int dqt = 128 + (dql & 127);
        t[dql] = static_cast<uint16_t>(dex <= 14 ? (dqt << 7) >> (14 - dex) : (dqt << 7) << (dex - 14));
    }
    return t;
}();

// Magnitude (0..32767) to the floating format.
inline int ToFloat(int sign, int mag) {
    const int exp = std::bit_width(static_cast<unsigned>(mag));
    const int mant = mag == 0 ? 32 : (mag << 6) >> exp;
    return (sign << 10) | (exp << 6) | mant;
}

inline int Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Product of a coefficient and a value in the floating format, in half units
// of the signal (the recommendation's FMULT), as a signed 16-bit value. A
// product too large for 16 bits wraps as a whole, sign included.
inline int FMult(int an, int fl) {
    const int anMag = an >= 0 ? an >> 2 : (-(an >> 2)) & 8191;
    const int anExp = std::bit_width(static_cast<unsigned>(anMag));
    const int anMant = anMag == 0 ? 32 : (anMag << 6) >> anExp;
    const int wExp = ((fl >> 6) & 15) + anExp;
    const int wMant = (((fl & 63) * anMant + 48) >> 4) << 7;
    const int wMag = wExp <= 26 ? wMant >> (26 - wExp) : wMant << (wExp - 26);
    return Wrap16(((fl >> 10) ^ (an < 0 ? 1 : 0)) ? -wMag : wMag);
}

// The decoder's state held in locals over a run of codes.
struct Core {
    int yl, yu, dms, dml, ap, a1, a2, pk1, pk2, sr1, sr2, td;
    int b[6];
    int dq[6];

    explicit Core(const G72xState& s)
        : yl(s.yl), yu(s.yu), dms(s.dms), dml(s.dml), ap(s.ap), a1(s.a[0]), a2(s.a[1]), pk1(s.pk[0]),
          pk2(s.pk[1]), sr1(s.sr[0]), sr2(s.sr[1]), td(s.td) {
        for (int i = 0; i < 6; ++i) {
            b[i] = s.b[i];
            dq[i] = s.dq[i];
        }
    }

    void Store(G72xState& s) const {
        s.yl = yl;
        s.yu = yu;
        s.dms = dms;
        s.dml = dml;
        s.ap = ap;
        s.a[0] = a1;
        s.a[1] = a2;
        s.pk[0] = pk1;
        s.pk[1] = pk2;
        s.sr[0] = sr1;
        s.sr[1] = sr2;
        s.td = td;
        for (int i = 0; i < 6; ++i) {
            s.b[i] = b[i];
            s.dq[i] = dq[i];
        }
    }

    int Step(const CodeEntry& c) {
        // Quantiser scale factor: the slow factor keeps its fraction bits
        // through the mix with the fast one.
        const int al = ap >= 256 ? 64 : ap >> 2;
        const int y = (yl + (yu - (yl >> 6)) * al) >> 6;

        // Signal estimate from the six differences and the two reconstructions;
        // the sums keep their full range.
        const int sezi = FMult(b[0], dq[0]) + FMult(b[1], dq[1]) + FMult(b[2], dq[2]) + FMult(b[3], dq[3]) +
                         FMult(b[4], dq[4]) + FMult(b[5], dq[5]);
        const int sei = sezi + FMult(a1, sr1) + FMult(a2, sr2);
        const int sez = sezi >> 1;
        const int se = sei >> 1;

        // Reconstructed difference and signal.
        const int dql = c.dqln + (y >> 2);
        const int dqmag = dql < 0 ? 0 : kAntilog[dql];
        const int dqs = c.sign;
        const int dqv = dqs ? -dqmag : dqmag;
        const int sr = Wrap16(dqv + se);
        const int dqsez = Wrap16(dqv + sez);
        const int pk0 = dqsez < 0 ? 1 : 0;
        const bool sigpk = dqsez == 0;

        // Scale factors.
        const int yup = std::clamp(y + ((c.w32 - y) >> 5), 544, 5120);
        const int ylp = yl + yup - ((yl + 63) >> 6);

        // Pole predictor.
        const int pks1 = pk0 ^ pk1;
        int a2p = 0;
        int a1p = 0;
        {
            const int fa1 = 4 * std::clamp(a1, -8191, 8191);
            const int uga2b = (pk0 ^ pk2 ? -16384 : 16384) + (pks1 ? fa1 : -fa1);
            const int uga2 = sigpk ? 0 : uga2b >> 7;
            a2p = std::clamp(Wrap16(a2 + uga2 - (a2 >> 7)), -12288, 12288);
            const int uga1 = sigpk ? 0 : pks1 ? -192 : 192;
            const int a1t = Wrap16(a1 + uga1 - (a1 >> 8));
            const int a1ul = 15360 - a2p;
            a1p = std::clamp(a1t, -a1ul, a1ul);
        }

        // Tone and transition detectors.
        const int tdp = a2p < -11776 ? 1 : 0;
        const int ylint = yl >> 15;
        const int thr1 = (32 + ((yl >> 10) & 31)) << ylint;
        const int thr2 = ylint > 9 ? 31 << 10 : thr1;
        const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
        const bool tr = td == 1 && dqmag > dqthr;

        // Adaptation speed control.
        const int dmsp = dms + (((c.fi << 9) - dms) >> 5);
        const int dmlp = dml + (((c.fi << 11) - dml) >> 7);
        const int difm = std::abs((dmsp << 2) - dmlp);
        const int ax = (y >= 1536 && difm < (dmlp >> 3) && tdp == 0) ? 0 : 1;
        const int app = ap + (((ax << 9) - ap) >> 4);

        // Zero predictor (leak 2^-8 at every rate).
        if (tr) {
            for (int i = 0; i < 6; ++i) b[i] = 0;
            a1p = a2p = 0;
        } else {
            const int ugb = dqmag == 0 ? 0 : 128;
            for (int i = 0; i < 6; ++i) {
                const int g = ((dq[i] >> 10) ^ dqs) ? -ugb : ugb;
                b[i] = Wrap16(b[i] + g - (b[i] >> 8));
            }
        }

        // Delays.
        for (int i = 5; i > 0; --i) dq[i] = dq[i - 1];
        dq[0] = ToFloat(dqs, dqmag);
        sr2 = sr1;
        sr1 = sr < 0 ? ToFloat(1, (-sr) & 32767) : ToFloat(0, sr);
        a1 = a1p;
        a2 = a2p;
        pk2 = pk1;
        pk1 = pk0;
        yu = yup;
        yl = ylp;
        dms = dmsp;
        dml = dmlp;
        ap = tr ? 256 : app;
        td = tr ? 0 : tdp;
        return std::clamp(sr * 4, -32768, 32767);
    }
};

template <int Bits>
void Run(G72xState* s, const std::array<CodeEntry, (1 << Bits)>& table, const uint8_t* codes, size_t n,
         uint8_t* out) {
    Core core(*s);
    constexpr int mask = (1 << Bits) - 1;
    for (size_t i = 0; i < n; ++i) {
        const int v = core.Step(table[codes[i] & mask]);
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    core.Store(*s);
}

}  // namespace

void G72xReset(G72xState* s) {
    s->yl = 34816;
    s->yu = 544;
    s->dms = 0;
    s->dml = 0;
    s->ap = 0;
    s->a[0] = s->a[1] = 0;
    s->pk[0] = s->pk[1] = 0;
    for (int i = 0; i < 6; ++i) {
        s->b[i] = 0;
        s->dq[i] = 32;
    }
    s->sr[0] = s->sr[1] = 32;
    s->td = 0;
}

void G72xDecodeCodes(G72xState* s, const uint8_t* codes, size_t n, int codeBits, uint8_t* out) {
    switch (codeBits) {
    case 2: Run<2>(s, kCodes2, codes, n, out); break;
    case 3: Run<3>(s, kCodes3, codes, n, out); break;
    case 5: Run<5>(s, kCodes5, codes, n, out); break;
    default: Run<4>(s, kCodes4, codes, n, out); break;
    }
}

int16_t G72xDecode(G72xState* s, int code, int codeBits) {
    const uint8_t c = static_cast<uint8_t>(code);
    uint8_t pcm[2];
    G72xDecodeCodes(s, &c, 1, codeBits, pcm);
    return static_cast<int16_t>(pcm[0] | (pcm[1] << 8));
}
