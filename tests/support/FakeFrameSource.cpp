/*
 * Serves a scripted frame list through the engine's FrameSource callbacks. Source binds a read
 * callback to this object, and Read moves the pos cursor by mode and logs each mode. Make turns
 * one frame into a freshly allocated record whose payload starts with the frame's index, which
 * FrameNumber reads back.
 */
#include "support/FakeFrameSource.h"

#include <cstring>

namespace testsupport {

std::vector<FakeFrameSource::Frame> FakeFrameSource::Groups(int groups, int groupLength, int frameRate,
                                                            LocalSeconds start) {
    std::vector<Frame> out;
    const int total = groups * groupLength;
    for (int i = 0; i < total; ++i) {
        Frame f;
        f.key = i % groupLength == 0;
        f.frameRate = frameRate;
        f.keyFrameInterval = groupLength;
        // Integer division gives whole seconds: at 25 frames per second frames 0 to 24 get start
        // and frame 25 gets start + 1; a rate of 0 or less gives each frame its own second.
        f.time = start + (frameRate > 0 ? i / frameRate : i);
        out.push_back(f);
    }
    return out;
}

FrameSource FakeFrameSource::Source() {
    FrameSource s;
    // The source keeps this raw pointer, so the fake must outlive every copy of it.
    s.object = this;
    s.read = [](void* self, int mode) { return static_cast<FakeFrameSource*>(self)->Read(mode); };
    s.invoker = &InvokeFrameSource;
    return s;
}

FrameRecord* FakeFrameSource::Make(size_t index) const {
    const Frame& f = frames[index];
    auto* r = new FrameRecord{};
    // Never shorter than 4 bytes, so the index always fits; the bytes after it are zero.
    const int size = f.payloadSize < 4 ? 4 : f.payloadSize;
    r->payload = new uint8_t[static_cast<size_t>(size)]();
    const int32_t n = static_cast<int32_t>(index);
    std::memcpy(r->payload, &n, 4);
    r->payloadSize = size;
    r->width = f.width;
    r->height = f.height;
    r->mediaKind = f.mediaKind;
    r->pictureType = f.mediaKind == MEDIA_KIND_VIDEO ? (f.key ? PICTURE_TYPE_KEY : PICTURE_TYPE_INTER) : 0;
    r->frameRate = f.frameRate;
    r->codec = f.codec;
    r->time = f.time;
    r->keyFrameInterval = f.keyFrameInterval;
    return r;
}

FrameRecord* FakeFrameSource::Read(int mode) {
    modes.push_back(mode);
    switch (mode) {
    case READ_PREVIOUS:
        if (pos == 0)
            return nullBeforeStart ? nullptr : NewEndRecord();
        // Steps back before making the record: after frames 0 to 2 were read forwards (pos 3), a
        // previous read returns frame 2 again and leaves pos at 2.
        --pos;
        return Make(pos);
    case READ_SKIP:
        if (pos >= frames.size())
            return nullPastEnd ? nullptr : NewEndRecord();
        // Skips move the cursor without allocating a record and answer null.
        ++pos;
        return nullptr;
    default:
        if (pos >= frames.size())
            return nullPastEnd ? nullptr : NewEndRecord();
        return Make(pos++);
    }
}

int FakeFrameSource::FrameNumber(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4)
        return -1;
    int32_t n;
    std::memcpy(&n, bytes.data(), 4);
    return n;
}

int FakeFrameSource::FrameNumber(const FrameRecord& rec) {
    if (rec.payload == nullptr || rec.payloadSize < 4)
        return -1;
    int32_t n;
    std::memcpy(&n, rec.payload, 4);
    return n;
}

}  // namespace testsupport
