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

// Magnitude (0..32767) to the floating format (FLOATA, FLOATB).
inline int ToFloat(int sign, int mag) {
    const int exp = std::bit_width(static_cast<unsigned>(mag));
    const int mant = mag == 0 ? 32 : (mag << 6) >> exp;
    return (sign << 10) | (exp << 6) | mant;
}

inline int Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// FMULT: a 16-bit coefficient times a value in the floating format, in half
// units of the signal. The product is a 15-bit magnitude (bits above it are
// dropped) with the sign of the two factors.
inline int FMult(int an, int fl) {
    const int anMag = an >= 0 ? an >> 2 : (-(an >> 2)) & 8191;
    const int anExp = std::bit_width(static_cast<unsigned>(anMag));
    const int anMant = anMag == 0 ? 32 : (anMag << 6) >> anExp;
    const int wExp = ((fl >> 6) & 15) + anExp;
    const int wMant = (((fl & 63) * anMant + 48) >> 4) << 7;
    const int wMag = wExp <= 26 ? wMant >> (26 - wExp) : (wMant << (wExp - 26)) & 32767;
    return ((fl >> 10) ^ (an < 0 ? 1 : 0)) ? -wMag : wMag;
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

    // One code; the zero predictor leaks by 2^-LeakShift (2^-9 at 40 kbit/s,
    // 2^-8 at the other rates).
    template <int LeakShift>
    G72xStep Step(const CodeEntry& c) {
        // Quantiser scale factor (LIMA, MIX): the fast factor's distance from
        // the slow one's integer part, scaled by the speed as a magnitude.
        const int al = ap >= 256 ? 64 : ap >> 2;
        const int ylq = yl >> 6;
        const int dif = yu - ylq;
        const int prod = ((dif < 0 ? -dif : dif) * al) >> 6;
        const int y = dif < 0 ? ylq - prod : ylq + prod;

        // Signal estimate (FMULT, ACCUM): both sums are 16-bit words.
        const int sezi = Wrap16(FMult(b[0], dq[0]) + FMult(b[1], dq[1]) + FMult(b[2], dq[2]) + FMult(b[3], dq[3]) +
                                FMult(b[4], dq[4]) + FMult(b[5], dq[5]));
        const int sei = Wrap16(sezi + FMult(a1, sr1) + FMult(a2, sr2));
        const int sez = sezi >> 1;
        const int se = sei >> 1;

        // Reconstructed difference and signal (ADDA, ANTILOG, ADDB, ADDC).
        const int dql = c.dqln + (y >> 2);
        const int dqmag = dql < 0 ? 0 : kAntilog[dql];
        const int dqs = c.sign;
        const int dqv = dqs ? -dqmag : dqmag;
        const int sr = Wrap16(dqv + se);
        const int dqsez = Wrap16(dqv + sez);
        const int pk0 = dqsez < 0 ? 1 : 0;
        const bool sigpk = dqsez == 0;

        // Scale factors (FILTD, LIMB, FILTE).
        const int yup = std::clamp(y + ((c.w32 - y) >> 5), 544, 5120);
        const int ylp = yl + yup - ((yl + 63) >> 6);

        // Pole predictor (UPA2, LIMC, UPA1, LIMD).
        const int pks1 = pk0 ^ pk1;
        int a2p = 0;
        int a1p = 0;
        {
            const int fa1 = 4 * std::clamp(a1, -8191, 8191);
            const int uga2b = (pk0 ^ pk2 ? -16384 : 16384) + (pks1 ? fa1 : -fa1);
            const int uga2 = sigpk ? 0 : uga2b >> 7;
            a2p = std::clamp(a2 + uga2 - (a2 >> 7), -12288, 12288);
            const int uga1 = sigpk ? 0 : pks1 ? -192 : 192;
            const int a1t = a1 + uga1 - (a1 >> 8);
            const int a1ul = 15360 - a2p;
            a1p = std::clamp(a1t, -a1ul, a1ul);
        }

        // Tone and transition detectors (TONE, TRANS).
        const int tdp = a2p < -11776 ? 1 : 0;
        const int ylint = yl >> 15;
        const int thr1 = (32 + ((yl >> 10) & 31)) << ylint;
        const int thr2 = ylint > 9 ? 31 << 10 : thr1;
        const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
        const bool tr = td == 1 && dqmag > dqthr;

        // Adaptation speed control (FILTA, FILTB, SUBTC, FILTC).
        const int dmsp = dms + (((c.fi << 9) - dms) >> 5);
        const int dmlp = dml + (((c.fi << 11) - dml) >> 7);
        const int difm = std::abs((dmsp << 2) - dmlp);
        const int ax = (y >= 1536 && difm < (dmlp >> 3) && tdp == 0) ? 0 : 1;
        const int app = ap + (((ax << 9) - ap) >> 4);

        // Zero predictor (UPB, TRIGB).
        if (tr) {
            for (int i = 0; i < 6; ++i) b[i] = 0;
            a1p = a2p = 0;
        } else {
            const int ugb = dqmag == 0 ? 0 : 128;
            for (int i = 0; i < 6; ++i) {
                const int g = ((dq[i] >> 10) ^ dqs) ? -ugb : ugb;
                b[i] = Wrap16(b[i] + g - (b[i] >> LeakShift));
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
        return {sr, se, y};
    }
};

inline int LinearSample(int sr) { return std::clamp(sr * 4, -32768, 32767); }

template <int Bits>
void Run(G72xState* s, const std::array<CodeEntry, (1 << Bits)>& table, const uint8_t* codes, size_t n,
         uint8_t* out) {
    constexpr int leak = Bits == 5 ? 9 : 8;
    Core core(*s);
    constexpr int mask = (1 << Bits) - 1;
    for (size_t i = 0; i < n; ++i) {
        const int v = LinearSample(core.Step<leak>(table[codes[i] & mask]).sr);
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    core.Store(*s);
}

// ---- G.711 output step ----

// Quantiser decision levels of the normalised log difference, per rate:
// the smallest DLN of each magnitude from 1 up.
constexpr int16_t kQuan16[] = {261};
constexpr int16_t kQuan24[] = {8, 218, 331};
constexpr int16_t kQuan32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int16_t kQuan40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};

// G.711 byte to the 14-bit linear signal (EXPAND).
int Expand(uint8_t sp, bool alaw) {
    if (alaw) {
        const int v = sp ^ 0x55;
        const int seg = (v >> 4) & 7;
        const int mant = v & 15;
        const int mag = seg == 0 ? 2 * mant + 1 : (2 * mant + 33) << (seg - 1);
        return (v & 0x80) ? 2 * mag : -2 * mag;
    }
    const int v = static_cast<uint8_t>(~sp);
    const int seg = (v >> 4) & 7;
    const int mant = v & 15;
    const int mag = ((2 * mant + 33) << seg) - 33;
    return (v & 0x80) ? -mag : mag;
}

// Reconstructed signal to the G.711 byte (COMPRESS).
uint8_t Compress(int sr, bool alaw) {
    // 15-bit magnitude (-32768 keeps none).
    const bool neg = sr < 0;
    const int im = neg ? (-sr) & 32767 : sr;
    if (alaw) {
        // A-law codes 13 bits: half the magnitude, a negative signal's taken
        // one below (its one's complement).
        const int mag = std::min(neg ? std::max(im - 1, 0) >> 1 : im >> 1, 4095);
        const int seg = mag < 32 ? 0 : std::bit_width(static_cast<unsigned>(mag)) - 5;
        const int mant = seg == 0 ? mag >> 1 : (mag >> seg) & 15;
        return static_cast<uint8_t>(((neg ? 0 : 0x80) | (seg << 4) | mant) ^ 0x55);
    }
    const int biased = std::min(im, 8158) + 33;
    const int seg = std::bit_width(static_cast<unsigned>(biased)) - 6;
    const int mant = (biased >> (seg + 1)) & 15;
    return static_cast<uint8_t>((neg ? 0x7F : 0xFF) - ((seg << 4) | mant));
}

// The code an encoder would send for the difference dx under scale factor y
// (LOG, SUBTB, QUAN).
int Quantise(int dx, int y, int codeBits) {
    const int ds = dx < 0 ? 1 : 0;
    const int dqm = (ds ? -dx : dx) & 32767;
    const int exp = dqm == 0 ? 0 : std::bit_width(static_cast<unsigned>(dqm)) - 1;
    const int dl = (exp << 7) + (((dqm << 7) >> exp) & 127);
    const int dln = dl - (y >> 2);
    const int16_t* levels = codeBits == 2 ? kQuan16 : codeBits == 3 ? kQuan24 : codeBits == 5 ? kQuan40 : kQuan32;
    const int count = (1 << (codeBits - 1)) - 1;
    int mag = 0;
    while (mag < count && dln >= levels[mag]) ++mag;
    const int full = (1 << codeBits) - 1;
    if (ds) return full - mag;
    // A positive magnitude 0 goes out as the negative zero code (16 kbit/s
    // has no zero level).
    return mag == 0 && codeBits != 2 ? full : mag;
}

// The neighbouring G.711 byte one level up (more positive) or down.
uint8_t Neighbour(uint8_t sp, bool up, bool alaw) {
    if (alaw) {
        const int v = sp ^ 0x55;
        const bool pos = v & 0x80;
        int mag = v & 0x7F;
        bool sign = pos;
        if (up == pos) {
            mag = std::min(mag + 1, 127);
        } else if (mag > 0) {
            --mag;
        } else {
            sign = !sign;
        }
        return static_cast<uint8_t>(((sign ? 0x80 : 0) | mag) ^ 0x55);
    }
    if (sp & 0x80) {  // positive: 0x80 is the largest, 0xFF zero
        if (up) return sp == 0x80 ? sp : static_cast<uint8_t>(sp - 1);
        return sp == 0xFF ? 0x7E : static_cast<uint8_t>(sp + 1);
    }
    if (up) return sp == 0x7F ? 0xFE : static_cast<uint8_t>(sp + 1);
    return sp == 0x00 ? sp : static_cast<uint8_t>(sp - 1);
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

G72xStep G72xDecodeStep(G72xState* s, int code, int codeBits) {
    Core core(*s);
    G72xStep r{};
    switch (codeBits) {
    case 2: r = core.Step<8>(kCodes2[code & 3]); break;
    case 3: r = core.Step<8>(kCodes3[code & 7]); break;
    case 5: r = core.Step<9>(kCodes5[code & 31]); break;
    default: r = core.Step<8>(kCodes4[code & 15]); break;
    }
    core.Store(*s);
    return r;
}

int16_t G72xDecode(G72xState* s, int code, int codeBits) {
    return static_cast<int16_t>(LinearSample(G72xDecodeStep(s, code, codeBits).sr));
}

uint8_t G72xG711Output(const G72xStep& step, int code, int codeBits, bool alaw) {
    const uint8_t sp = Compress(step.sr, alaw);
    // The difference an encoder would see for this byte, 16-bit.
    const int dx = Wrap16(Expand(sp, alaw) - step.se);
    const int sent = Quantise(dx, step.y, codeBits);
    // Codes ordered by value: the sign bit flipped.
    const int flip = 1 << (codeBits - 1);
    const int want = (code & ((1 << codeBits) - 1)) ^ flip;
    const int got = sent ^ flip;
    if (got == want) return sp;
    return Neighbour(sp, got < want, alaw);
}
