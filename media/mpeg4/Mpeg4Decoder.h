#pragma once
// MPEG-4 Part 2 (ISO/IEC 14496-2) video decoder core: the owner object with
// its fixed picture planes, the decoder context, the sequence and picture
// headers, and the decoding of one VOP per call.
//
// Functions return 0 for success and small negative codes for failure:
// -1 allocation or frame set-up, -3 a visual object that is not video,
// -4 a refused or broken header, -5 a macroblock-level error.
#include <cstddef>
#include <cstdint>

#include "media/mpeg4/Mpeg4BitReader.h"
#include "media/mpeg4/Mpeg4Primitives.h"

namespace mpeg4 {

// Largest picture the fixed planes hold.
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 1024;
constexpr int kLumaPlaneBytes = (kMaxWidth + 32) * (kMaxHeight + 32);
constexpr int kChromaPlaneBytes = (kMaxWidth / 2 + 32) * (kMaxHeight / 2 + 32);
constexpr int kPlaneSlack = 2 * (kMaxWidth + 32) + 64;

enum Mpeg4Result : int {
    MPEG4_DECODED = 0,
    MPEG4_NO_VOP = 1,
    MPEG4_VOP_ERROR = 2,
    MPEG4_NO_NEW_PICTURE = 3,
    MPEG4_NO_HEADERS = -1,
};

enum Mpeg4VopType : int { VOP_I = 0, VOP_P = 1, VOP_B = 2, VOP_S = 3 };

struct Mpeg4Frame {
    uint8_t* yBase = nullptr;
    uint8_t* cbBase = nullptr;
    uint8_t* crBase = nullptr;
    int yStep = 0, crStep = 0, cbStep = 0;
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    int vopType = 0;
    int64_t time = 0;
};

struct Mpeg4VisualObject {
    int isIdentifier = 0, verid = 1, priority = 0, type = 1;
    int videoSignalType = 0, videoFormat = 5, videoRange = 0, colourDescription = 0;
    int colourPrimaries = 1, transferCharacteristics = 1, matrixCoefficients = 1;
};

struct Mpeg4Vol {
    int layerId = 0;
    int shortHeader = 0;
    int randomAccessible = 0, typeIndication = 0, isIdentifier = 0, verid = 1, priority = 0;
    int aspectRatioInfo = 0, parWidth = 0, parHeight = 0;
    int controlParameters = 0, chromaFormat = 1, lowDelay = 0, vbvParameters = 0;
    int bitRate = 0, vbvBufferSize = 0, vbvOccupancy = 0;
    int shape = 0;
    int timeIncrementResolution = 0, timeIncrementBits = 1;
    int fixedVopRate = 0, fixedVopTimeIncrement = 0;
    int width = 0, height = 0;
    int interlaced = 0, obmcDisable = 0, spriteEnable = 0;
    int spriteWidth = 0, spriteHeight = 0, spriteLeft = 0, spriteTop = 0;
    int spriteWarpingPoints = 0, spriteWarpingAccuracy = 0, spriteBrightnessChange = 0, lowLatencySprite = 0;
    int not8Bit = 0, quantPrecision = 5, bitsPerPixel = 8;
    int quantType = 0, loadIntraMatrix = 0, loadNonIntraMatrix = 0;
    uint8_t intraMatrix[64] = {};
    uint8_t nonIntraMatrix[64] = {};
    int quarterSample = 0;
    int complexityEstimationDisable = 1, estimationMethod = 0;
    uint8_t complexity[32] = {};  // the definition's switches, in syntax order
    int resyncMarkerDisable = 1, dataPartitioned = 0, reversibleVlc = 0;
    int newpred = 0, reducedResolution = 0, scalability = 0;
    // short video header
    int sourceFormat = 0, gobCount = 0, mbPerGob = 0;
};

struct Mpeg4Vop {
    int codingType = 0, moduloTimeBase = 0, timeIncrement = 0, coded = 1, roundingType = 0;
    int intraDcVlcThr = 0, topFieldFirst = 0, alternateVerticalScan = 0;
    int du[4] = {}, dv[4] = {};
    int brightnessChange = 0;
    int quant = 1, fcodeForward = 1, fcodeBackward = 1;
    // short video header
    int temporalReference = 0, sourceFormat = 0;
};

// Intra prediction values of one block: reconstructed DC (F[0][0]) and the
// quantised first row and column (coefficients 1..7) after prediction.
struct Mpeg4PredBlock {
    int16_t dc;
    int16_t row[7];
    int16_t col[7];
    int16_t pad;
};

// First-partition values of one macroblock of a data-partitioned VOP.
struct Mpeg4DpEntry {
    int16_t dc[6];
    uint8_t type, acPred, cbp, quant, dcVlc;
    uint8_t gmc;  // an S-VOP macroblock predicted by global motion
};

// Motion data of one macroblock, kept for the vector prediction of later
// macroblocks, for OBMC and for the B-VOPs that follow a reference.
struct Mpeg4MbInfo {
    int16_t mv[4][2];   // blocks 0..3 as decoded (unclipped); all four equal for one vector
    uint8_t available;  // decoded in the current video packet
    uint8_t mbType;     // 0 INTER, 1 INTER_Q, 2 INTER4V, 3 INTRA, 4 INTRA_Q
    uint8_t notCoded;
    uint8_t fieldInfo;  // bit 0 field prediction, bits 1, 2 top / bottom field reference
};
static_assert(sizeof(Mpeg4MbInfo) == 20, "macroblock record layout");

// Top- and bottom-field vectors of a field-predicted macroblock.
struct Mpeg4FieldMv {
    int16_t top[2], bottom[2];
};

// How often each syntax path ran since the context was made (tests use them
// to show that a stream reached the path it is meant for).
struct Mpeg4PathCounters {
    long pVops = 0, notCodedVops = 0, notCodedMbs = 0, inter1Mv = 0, inter4Mv = 0, dquantMbs = 0, intraInP = 0;
    long quarterSampleMbs = 0, fieldPredicted = 0, fieldDct = 0, obmcMbs = 0, outsideVectors = 0;
    long videoPackets = 0, partitionedPackets = 0, stuffing = 0, mpegQuantInter = 0, alternateScanMbs = 0;
    long shortHeaderP = 0, gobHeaders = 0;
    long staticSpriteVops = 0, gmcVops = 0, gmcMbs = 0;
    // B-VOPs: loops, macroblock kinds, direct modes, video packets
    long bVops = 0, bInterlacedVops = 0, bSkipped = 0, bForward = 0, bBackward = 0, bInterpolated = 0;
    long bDirect = 0, bDirectFour = 0, bFieldPredicted = 0, bFieldDirect = 0, bFieldDct = 0, bDbquant = 0;
    long bQuarterSample = 0, bPackets = 0;
};

struct Mpeg4Context {
    int encoderFamily = 0;  // 2: the VOL's user data carry "DivX"
    int oldEncoder = 0;
    Mpeg4BitReader bs;
    uint8_t* buffer = nullptr;  // the data of the current call, zero padded
    size_t bufferCapacity = 0;

    Mpeg4VisualObject vo;
    Mpeg4Vol vol;
    Mpeg4Vop vop;
    int complexityValues[32] = {};

    int frameCount = 0;
    int mbw = 0, mbh = 0, mbCount = 0, mbNumberBits = 1;

    // per-VOL tables
    Mpeg4PredBlock* predY = nullptr;   // (2 mbw) x (2 mbh)
    Mpeg4PredBlock* predCb = nullptr;  // mbw x mbh
    Mpeg4PredBlock* predCr = nullptr;
    uint32_t* mbStamp = nullptr;  // prediction availability: equal to `stamp`
    uint8_t* mbQuant = nullptr;
    uint32_t stamp = 0;
    Mpeg4DpEntry* dpTable = nullptr;
    Mpeg4MbInfo* mbInfo = nullptr;     // one record per macroblock
    Mpeg4FieldMv* fieldMv = nullptr;   // interlaced VOLs
    Mpeg4PathCounters counters;
    QuantInvContext* quantIntra = nullptr;
    QuantInvContext* quantInter = nullptr;

    // B-VOP state
    int afterB = 0;
    int framePeriod = 0;
    int trb = 0, trd = 0;
    int64_t olderRefTime = 0, newerRefTime = 0;
    int64_t timeBase = 0, timeBaseB = 0;
    // Test hook: sees the current slot after every B-VOP with the loop's
    // status (B pictures are never delivered). Null in production.
    void (*bVopTap)(void* user, const Mpeg4Frame& picture, int status) = nullptr;
    void* bVopTapUser = nullptr;

    Mpeg4Frame sprite, cur, fwd, bwd;
    int spriteMbw = 0, spriteMbh = 0;  // the static sprite's size in macroblocks
    bool spriteDecoded = false;        // the sprite slot holds a decoded sprite
    Mpeg4Frame* show = nullptr;
    uint8_t* spritePlanes[3] = {};

    int width = 0, height = 0;
    int mode = 2;
    bool initialised = false;
    uint8_t* planes[9] = {};
};

struct Mpeg4Decoder {
    int mode = 2;
    Mpeg4Context* context = nullptr;
    uint8_t* planes[9] = {};
};

// --- owner and context ------------------------------------------------------
// Allocates the nine planes (zeroed); false when any allocation fails.
bool Mpeg4AllocPlanes(Mpeg4Decoder* dec);
int Mpeg4Open(Mpeg4Decoder* dec);   // 1, or 0 when the context cannot be allocated
void Mpeg4Close(Mpeg4Decoder* dec);  // frames, context, planes
void Mpeg4InitContext(Mpeg4Context* ctx, int mode, uint8_t* const planes[9]);
int Mpeg4ParseHeaders(Mpeg4Context* ctx);  // 1 / 0
int Mpeg4AllocFrames(Mpeg4Context* ctx, uint8_t* const planes[9]);  // 0 / -1
void Mpeg4FreeFrames(Mpeg4Context* ctx);
void Mpeg4FreeContext(Mpeg4Context* ctx);
// Decodes the next VOP of the data (a private zero-padded copy is read).
int Mpeg4DecodeFrame(const uint8_t* data, int length, Mpeg4Context* ctx);
int Mpeg4DecodeVop(Mpeg4Context* ctx, int mode);
void Mpeg4PadFrame(Mpeg4Context* ctx);
// The old encoder's pictures whose size is not a multiple of 16 are padded
// from the picture size behind a guard line; all others from the macroblocks.
inline bool Mpeg4PadsFromPictureSize(const Mpeg4Context* ctx) {
    return ((ctx->vol.width & 15) || (ctx->vol.height & 15)) && ctx->encoderFamily == 2 && ctx->oldEncoder == 1;
}
void Mpeg4PadPlaneSides(uint8_t* base, int width, int height, int border, int step);

// --- bit reader and headers -----------------------------------------------
int Mpeg4FindStartCode(Mpeg4Context* ctx, int code);  // 1 / 0
int Mpeg4FindShortHeader(Mpeg4Context* ctx);          // 1 / 0
int Mpeg4CheckResync(Mpeg4Context* ctx, int length);  // 1 / 0
uint32_t Mpeg4ShowBits17(Mpeg4Context* ctx);
// A short-header GOB header at the reader, on or after a byte boundary: read
// past it and give its quantiser (1..31) in *quant. 1 / 0 when there is none.
int Mpeg4ReadGobHeader(Mpeg4Context* ctx, int* quant);
int Mpeg4ParseVisualObject(Mpeg4Context* ctx);
int Mpeg4ParseVol(Mpeg4Context* ctx);
int Mpeg4ReadQuantMatrix(Mpeg4Context* ctx, uint8_t* matrix);
int Mpeg4ParseVop(Mpeg4Context* ctx);
int Mpeg4ParseSpriteTrajectory(Mpeg4Context* ctx);
int Mpeg4ParseVideoPacketHeader(Mpeg4Context* ctx, int* quant, int* found);
// The user data after a VOL: encoder family and old-encoder flag.
void Mpeg4ParseUserData(Mpeg4Context* ctx, const uint8_t* data, int64_t length);
// Size and GOB layout of a short-header source format (1..5); false otherwise.
bool Mpeg4ShortHeaderFormat(int sourceFormat, int* width, int* height, int* gobs, int* mbPerGob);

// --- coefficient decoding ---------------------------------------------------
// Intra DC size and differential: the DC's quantised value.
int DecodeDcIntra(Mpeg4BitReader* bs, int16_t* dc, bool luma);
// Intra coefficients in raster order through the scan; the DC position is
// skipped when dcDecoded. lastIndex receives the last scan index written.
int DecodeCoeffsIntra(Mpeg4BitReader* bs, int16_t* coeffs, int* lastIndex, int rvlc, int dcDecoded,
                      const uint8_t* scan);
// Inter coefficients, decoded and inverse-quantised.
int ReconstructCoeffsInter(Mpeg4BitReader* bs, int16_t* coeffs, int* lastIndex, int rvlc,
                           const uint8_t* scan, const QuantInvContext* ctx, int quant);
// Short-header blocks: intra (8-bit DC, then coefficients when coded) and inter.
int ReconstructIntraH263(Mpeg4BitReader* bs, int16_t* coeffs, int* lastIndex, int coded, int quant);
int ReconstructInterH263(Mpeg4BitReader* bs, int16_t* coeffs, int* lastIndex, int quant);

// --- macroblocks and VOP loops ----------------------------------------------
constexpr int kDcVlcThreshold[8] = {512, 13, 15, 17, 19, 21, 23, 0};
constexpr int kDquant[4] = {-1, -2, 1, 2};
// A quantiser changed by dquant, kept within 1 .. 2^precision - 1.
inline int ClampQuant(int q, int precision) {
    const int hi = (1 << precision) - 1;
    return q < 1 ? 1 : (q > hi ? hi : q);
}
int DecodeIntraMb(Mpeg4Context* ctx, int mbx, int mby, int cbp, int dcVlc, int acPred, uint8_t* const dst[6],
                  const int step[6], int quant);
int DecodeIntraMbPartitioned(Mpeg4Context* ctx, const Mpeg4DpEntry* entry, int mbx, int mby, uint8_t* const dst[6],
                             const int step[6]);
int DecodeIntraMbShortHeader(Mpeg4Context* ctx, int cbp, int quant, uint8_t* const dst[6], const int step[6]);
int DecodeInterBlocks(Mpeg4Context* ctx, int16_t* coeffs, int quant, int cbp, int altScan);
// Block destinations of a macroblock in the current slot; with a field DCT
// the luminance blocks are interleaved fields.
void Mpeg4MbDestinations(Mpeg4Context* ctx, int mbx, int mby, int fieldDct, uint8_t* dst[6], int step[6]);
// Reduced inverse transform of a decoded inter block by its last scan index.
void Mpeg4InverseTransformInter(int16_t* c, int last, int altScan, int mpegQuant);
// Code tables shared by the macroblock loops: CBPY (intra value, -1 invalid).
int Mpeg4ReadCbpy(Mpeg4BitReader& bs);
int Mpeg4DecodeIVop(Mpeg4Context* ctx);
int Mpeg4DecodePVop(Mpeg4Context* ctx);
int Mpeg4DecodeBVop(Mpeg4Context* ctx);
int Mpeg4DecodeSVop(Mpeg4Context* ctx);
// Marks every macroblock's prediction values unavailable (new VOP or packet).
void Mpeg4ResetPrediction(Mpeg4Context* ctx);

}  // namespace mpeg4
