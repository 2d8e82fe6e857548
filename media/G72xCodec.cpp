#include "media/G72xCodec.h"

#include <algorithm>
#include <bit>

namespace {

// Quantiser tables by code magnitude |I| for each code width: log of the
// reconstructed difference (DQLN), scale factor multiplier W(I) and the
// speed-control function F(I).
struct RateTables {
    const int16_t* dqln;
    const int16_t* wi;
    const int8_t* fi;
};

constexpr int16_t kDqln16[] = {116, 365};
constexpr int16_t kWi16[] = {-22, 439};
constexpr int8_t kFi16[] = {0, 7};

constexpr int16_t kDqln24[] = {-2048, 135, 273, 373};
constexpr int16_t kWi24[] = {-4, 30, 137, 582};
constexpr int8_t kFi24[] = {0, 1, 2, 7};

constexpr int16_t kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425};
constexpr int16_t kWi32[] = {-12, 18, 41, 64, 112, 198, 355, 1122};
constexpr int8_t kFi32[] = {0, 0, 0, 1, 1, 1, 3, 7};

constexpr int16_t kDqln40[] = {-2048, -66, 28, 104, 169, 224, 274, 318,
                               358,   395, 429, 459, 488, 514, 539, 566};
constexpr int16_t kWi40[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
constexpr int8_t kFi40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};

constexpr RateTables kTables[4] = {
    {kDqln16, kWi16, kFi16},
    {kDqln24, kWi24, kFi24},
    {kDqln32, kWi32, kFi32},
    {kDqln40, kWi40, kFi40},
};

inline int BitLength(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v))); }

// Magnitude (0..32767) to the 11-bit float format: sign, 4-bit exponent, 6-bit mantissa.
inline int ToFloat(int sign, int mag) {
    const int exp = BitLength(mag);
    const int mant = mag == 0 ? 32 : (mag << 6) >> exp;
    return (sign << 10) + (exp << 6) + mant;
}

// Product of a 16-bit TC coefficient and an 11-bit float value, as a 16-bit TC pattern.
inline int FMult(int an, int srn) {
    const int anS = an >> 15;
    const int anMag = anS == 0 ? an >> 2 : (16384 - (an >> 2)) & 8191;
    const int anExp = BitLength(anMag);
    const int anMant = anMag == 0 ? 32 : (anMag << 6) >> anExp;
    const int srS = srn >> 10;
    const int srExp = (srn >> 6) & 15;
    const int srMant = srn & 63;
    const int wS = srS ^ anS;
    const int wExp = srExp + anExp;
    const int wMant = (srMant * anMant + 48) >> 4;
    const int wMag = wExp > 26 ? ((wMant << 7) << (wExp - 26)) & 32767 : (wMant << 7) >> (26 - wExp);
    return (wS ? 65536 - wMag : wMag) & 65535;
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

int16_t G72xDecode(G72xState* s, int code, int codeBits) {
    const RateTables& t = kTables[codeBits - 2];
    const int half = 1 << (codeBits - 1);
    code &= (1 << codeBits) - 1;
    const int dqs = code >= half ? 1 : 0;
    const int mag = dqs ? (2 * half - 1) - code : code;

    // Quantiser scale factor from the fast and slow factors and the speed parameter.
    const int al = s->ap >= 256 ? 64 : s->ap >> 2;
    int dif = (s->yu + 16384 - (s->yl >> 6)) & 16383;
    int difs = dif >> 13;
    const int difm = difs ? (16384 - dif) & 8191 : dif;
    const int prodm = (difm * al) >> 6;
    const int prod = difs ? (16384 - prodm) & 16383 : prodm;
    const int y = ((s->yl >> 6) + prod) & 8191;

    // Predicted signal.
    int sezi = 0;
    for (int i = 0; i < 6; ++i) sezi += FMult(s->b[i], s->dq[i]);
    sezi &= 65535;
    const int sei = (sezi + FMult(s->a[0], s->sr[0]) + FMult(s->a[1], s->sr[1])) & 65535;
    const int sez = sezi >> 1;
    const int se = sei >> 1;

    // Reconstructed difference (sign-magnitude).
    const int dql = (t.dqln[mag] + (y >> 2)) & 4095;
    const int ds = dql >> 11;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dqmag = ds ? 0 : (dqt << 7) >> (14 - dex);
    const int dq = (dqs << 15) + dqmag;

    // Reconstructed signal and the partial reconstruction's sign.
    const int dqi = dqs ? (65536 - dqmag) & 65535 : dqmag;
    const int se16 = (se >> 14) ? se + 32768 : se;
    const int sr = (dqi + se16) & 65535;
    const int sez16 = (sez >> 14) ? sez + 32768 : sez;
    const int dqsez = (dqi + sez16) & 65535;
    const int pk0 = dqsez >> 15;
    const int sigpk = dqsez == 0 ? 1 : 0;

    // Scale factor adaptation.
    const int wi = t.wi[mag];
    dif = ((wi << 5) + 131072 - y) & 131071;
    difs = dif >> 16;
    int difsx = difs ? (dif >> 5) + 4096 : dif >> 5;
    const int yut = (y + difsx) & 8191;
    const int geul = ((yut + 11264) & 16383) >> 13;
    const int gell = ((yut + 15840) & 16383) >> 13;
    const int yup = gell == 1 ? 544 : geul == 0 ? 5120 : yut;
    dif = (yup + ((1048576 - s->yl) >> 6)) & 16383;
    difs = dif >> 13;
    difsx = difs ? dif + 507904 : dif;
    const int ylp = (s->yl + difsx) & 524287;

    // Pole predictor update.
    const int a1 = s->a[0];
    const int a2 = s->a[1];
    const int pks1 = pk0 ^ s->pk[0];
    const int pks2 = pk0 ^ s->pk[1];
    const int uga2a = pks2 == 0 ? 16384 : 114688;
    const int a1s = a1 >> 15;
    const int fa1 = a1s == 0 ? (a1 <= 8191 ? a1 << 2 : 8191 << 2) : (a1 >= 57345 ? (a1 << 2) & 131071 : 24577 << 2);
    const int fa = pks1 == 1 ? fa1 : (131072 - fa1) & 131071;
    const int uga2b = (uga2a + fa) & 131071;
    const int uga2s = uga2b >> 16;
    const int uga2 = sigpk ? 0 : uga2s == 0 ? uga2b >> 7 : (uga2b >> 7) + 64512;
    const int ula2 = (a2 >> 15) == 0 ? (65536 - (a2 >> 7)) & 65535 : (65536 - ((a2 >> 7) + 65024)) & 65535;
    const int a2t = (a2 + ((uga2 + ula2) & 65535)) & 65535;
    int a2p = (a2t >= 32768 && a2t <= 53248) ? 53248 : (a2t >= 12288 && a2t <= 32767) ? 12288 : a2t;

    const int uga1 = sigpk ? 0 : pks1 == 0 ? 192 : 65344;
    const int ula1 = a1s == 0 ? (65536 - (a1 >> 8)) & 65535 : (65536 - ((a1 >> 8) + 65280)) & 65535;
    const int a1t = (a1 + ((uga1 + ula1) & 65535)) & 65535;
    const int a1ul = (15360 + 65536 - a2p) & 65535;
    const int a1ll = (a2p + 65536 - 15360) & 65535;
    int a1p = (a1t >= 32768 && a1t <= a1ll) ? a1ll : (a1t >= a1ul && a1t <= 32767) ? a1ul : a1t;

    // Zero predictor update.
    int bp[6];
    for (int i = 0; i < 6; ++i) {
        const int bn = s->b[i];
        const int un = dqs ^ (s->dq[i] >> 10);
        const int ugb = dqmag == 0 ? 0 : un == 0 ? 128 : 65408;
        const int ulb = (bn >> 15) == 0 ? (65536 - (bn >> 8)) & 65535 : (65536 - ((bn >> 8) + 65280)) & 65535;
        bp[i] = (bn + ((ugb + ulb) & 65535)) & 65535;
    }

    // Tone and transition detectors.
    const int tdp = (a2p >= 32768 && a2p < 53760) ? 1 : 0;
    const int ylint = s->yl >> 15;
    const int ylfrac = (s->yl >> 10) & 31;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const int tr = (dqmag > dqthr && s->td == 1) ? 1 : 0;

    // Adaptation speed control.
    const int fi = t.fi[mag];
    dif = ((fi << 9) + 8192 - s->dms) & 8191;
    difs = dif >> 12;
    difsx = difs ? (dif >> 5) + 3840 : dif >> 5;
    const int dmsp = (difsx + s->dms) & 4095;
    dif = ((fi << 11) + 32768 - s->dml) & 32767;
    difs = dif >> 14;
    difsx = difs ? (dif >> 7) + 16128 : dif >> 7;
    const int dmlp = (difsx + s->dml) & 16383;
    dif = ((dmsp << 2) + 32768 - dmlp) & 32767;
    difs = dif >> 14;
    const int difm2 = difs ? (32768 - dif) & 16383 : dif;
    const int ax = (y >= 1536 && difm2 < (dmlp >> 3) && tdp == 0) ? 0 : 1;
    dif = ((ax << 9) + 2048 - s->ap) & 2047;
    difs = dif >> 10;
    difsx = difs ? (dif >> 4) + 896 : dif >> 4;
    const int app = (difsx + s->ap) & 1023;

    if (tr) {
        a1p = a2p = 0;
        for (int& b : bp) b = 0;
    }

    // Delays.
    for (int i = 5; i > 0; --i) s->dq[i] = s->dq[i - 1];
    s->dq[0] = ToFloat(dqs, dq & 32767);
    for (int i = 0; i < 6; ++i) s->b[i] = bp[i];
    s->a[0] = a1p;
    s->a[1] = a2p;
    const int srs = sr >> 15;
    s->sr[1] = s->sr[0];
    s->sr[0] = ToFloat(srs, srs ? (65536 - sr) & 32767 : sr);
    s->pk[1] = s->pk[0];
    s->pk[0] = pk0;
    s->yu = yup;
    s->yl = ylp;
    s->dms = dmsp;
    s->dml = dmlp;
    s->ap = tr ? 256 : app;
    s->td = tr ? 0 : tdp;

    const int linear = (sr >= 32768 ? sr - 65536 : sr) * 4;
    return static_cast<int16_t>(std::clamp(linear, -32768, 32767));
}
