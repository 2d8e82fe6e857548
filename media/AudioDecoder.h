#pragma once
// The audio decoder family: each member turns one packet of its codec into
// 16-bit signed little-endian mono PCM.
#include "media/G72xCodec.h"
#include "media/MediaTypes.h"
#include "platform/WinTypes.h"

// The output buffer handed to Decode holds this many bytes per input byte;
// no member writes more.
constexpr int kAudioOutBytesPerInByte = 12;

class CAudioDecoder {
public:
    CAudioDecoder() = default;
    virtual ~CAudioDecoder() = default;
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    virtual int Init();
    virtual int SetMode(int mode);
    virtual void Close();
    // out holds at least kAudioOutBytesPerInByte * len bytes; *pOutLen
    // receives the bytes of PCM written.
    virtual int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) = 0;

    int GetMode() const { return m_nMode; }

protected:
    // The family's checks in their order: mode, then missing buffers, then length.
    int CheckDecodeArgs(bool modeAccepted, const BYTE* in, int len, const BYTE* out) const;

    int m_nMode = 1;
};

// G.711 mu-law, the decoder the player uses (modes 1 and 2).
class CG711IPcamDecoder : public CAudioDecoder {
public:
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;
};

// The same mu-law expansion under the PCM codec id (modes 1 and 2).
class CPCMDecoder : public CAudioDecoder {
public:
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;
};

// Copies the packet unchanged (mode 1 only).
class CNotDecode : public CAudioDecoder {
public:
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;
};

// DVI4 ADPCM frames through the voice library (modes 1 and 2).
class CDVIADPCMDecoder : public CAudioDecoder {
public:
    CDVIADPCMDecoder();
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

private:
    alignas(8) BYTE m_State[16];
};

// G.711 mu-law frames through the voice library (modes 1 and 2).
class CG711UDecoder : public CAudioDecoder {
public:
    CG711UDecoder();
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

private:
    alignas(8) BYTE m_State[8];
};

// G.726 at 16, 24, 32 and 40 kbit/s by mode 2, 3, 5 and any other; codes
// are taken most significant bits first. State carries over packets.
class CG726Decoder : public CAudioDecoder {
public:
    CG726Decoder();
    int Init() override;
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

private:
    G72xState m_State;
};

// The 24 kbit/s ADPCM of G.723, 3-bit codes least significant bits first
// (modes 1 and 2). State carries over packets.
class CG723Decoder : public CAudioDecoder {
public:
    CG723Decoder();
    int Init() override;
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

private:
    G72xState m_State;
};

// IMA ADPCM in 256-byte blocks of 505 samples (mode 1; mode 2 yields nothing).
class CIMAADPCMDecoder : public CAudioDecoder {
public:
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

private:
    int m_nReserved = 0;
};

// IMA-style ADPCM behind a packet header of headerSize bytes whose last 8
// hold two predictor/step-index pairs; data in groups of 8 bytes (modes 1
// and 2). Its step rule is its own: the index moves before the step is read.
class CADPCMDecoder : public CAudioDecoder {
public:
    explicit CADPCMDecoder(int headerSize);
    int Init() override;
    int Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) override;

    int GetHeaderSize() const { return m_nHeaderSize; }

private:
    int m_nHeaderSize;
};
