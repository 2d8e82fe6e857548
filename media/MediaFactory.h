#pragma once
// Factory tables of the media object: which decoder class serves which codec
// id, and for audio the output rate and the line logged when it is built.
#include <cstddef>

#include "platform/WinTypes.h"

class CVideoDecoder;
class CAudioDecoder;
class CAudioRenderer;

struct VideoDecoderEntry {
    int codec;
    CVideoDecoder* (*create)();
};

struct AudioDecoderEntry {
    int codec;
    int sampleRate;
    const char* logLine;
    CAudioDecoder* (*create)();
};

// The built-in tables (for listing; lookups go through the functions below).
const VideoDecoderEntry* VideoDecoderTable(size_t* count);
const AudioDecoderEntry* AudioDecoderTable(size_t* count);

// A new decoder for the codec id, or nullptr for an unknown id or when the
// object could not be made.
CVideoDecoder* CreateVideoDecoderForCodec(int codec);

// The audio table's entry for a codec id, or nullptr when no decoder serves it.
const AudioDecoderEntry* FindAudioDecoderEntry(int codec);
// A new decoder for the entry (mode 1), or nullptr when it could not be made.
CAudioDecoder* CreateAudioDecoder(const AudioDecoderEntry& entry);

// Test seam: while set, the codec id is served by create instead of the
// table (nullptr create refuses the id). Cleared by passing codec 0.
void SetVideoDecoderOverride(int codec, CVideoDecoder* (*create)());

// The audio renderer of a media object for its window, or nullptr when none
// can be made.
CAudioRenderer* CreateAudioRenderer(HWND wnd);

// Test seam: while set, audio renderers come from create (nullptr restores).
void SetAudioRendererOverride(CAudioRenderer* (*create)(HWND));
