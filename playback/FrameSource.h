#pragma once
// The delegate through which the playback engine pulls frames from the
// current recording loader.
#include "recording/FrameRecord.h"
#include "recording/SDCardLoader.h"

struct FrameSource;

// Calls the read function on the object; the caller owns what comes back.
using FrameReadFunction = FrameRecord* (*)(void* object, int mode);
using FrameSourceInvoker = FrameRecord* (*)(const FrameSource* source, int mode);
// Before reading back: true when keyFrames key frames can be read back at
// once; otherwise a bounded piece of the loader's preparing, false while
// more is to do.
using BackStepsFunction = bool (*)(void* object, int keyFrames);

struct FrameSource {
    FrameReadFunction read = nullptr;  // null when there is no loader
    void* object = nullptr;
    FrameSourceInvoker invoker = nullptr;
    BackStepsFunction prepareBack = nullptr;  // null: always ready
};

// The standard invoker: read(object, mode), or null without a read function.
inline FrameRecord* InvokeFrameSource(const FrameSource* source, int mode) {
    if (source == nullptr || source->read == nullptr)
        return nullptr;
    return source->read(source->object, mode);
}

// Reads through the loader's own ReadFrame.
inline FrameRecord* ReadLoaderFrame(void* loader, int mode) {
    return loader ? static_cast<CSDCardLoader*>(loader)->ReadFrame(mode) : nullptr;
}

inline bool PrepareLoaderBackSteps(void* loader, int keyFrames) {
    return loader == nullptr || static_cast<CSDCardLoader*>(loader)->PrepareBackSteps(keyFrames);
}

// A source on the given loader; a null loader gives a source that reads nothing.
inline FrameSource MakeFrameSource(CSDCardLoader* loader) {
    FrameSource s;
    s.read = loader ? &ReadLoaderFrame : nullptr;
    s.object = loader;
    s.invoker = &InvokeFrameSource;
    s.prepareBack = loader ? &PrepareLoaderBackSteps : nullptr;
    return s;
}
