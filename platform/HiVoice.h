#pragma once
// Voice-frame decoders for network-camera audio: G.711 mu-law and DVI4 ADPCM
// frames, each a 4-byte header of two 16-bit little-endian words followed by
// the payload, whose length in 16-bit words is the low byte of the second word.
#include <cstdint>

// Decoder types.
constexpr int HI_VOICE_DEC_G711U = 2;
constexpr int HI_VOICE_DEC_DVI4 = 3;

// Bytes of the frame header.
constexpr int HI_VOICE_FRAME_HEADER = 4;

// Prepares a decoder state block (at least 8 bytes for G.711, 16 for DVI4)
// for the given type. Returns 0, or non-zero for an unknown type or no state.
int HI_VOICE_DecReset(void* pState, int type);

// Decodes one frame. *pCount holds the payload length in 16-bit words on
// entry (0 to 255; the frame spans 4 + 2 * *pCount bytes) and the samples written on
// return; pOut receives them as 16-bit little-endian PCM: 2 per payload byte
// for G.711, 4 per payload word after the 4-byte block header for DVI4.
// Returns 0, or non-zero for a state that was not reset or a payload too
// short for its block header.
int HI_VOICE_DecodeFrame(void* pState, const uint8_t* pFrame, uint8_t* pOut, int16_t* pCount);
