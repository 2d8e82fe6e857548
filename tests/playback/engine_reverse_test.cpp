// Reverse play by groups of pictures: order, decode sequence, what is held,
// fast reverse, pacing and the start of the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine_harness.h"
#include "playback/PlayState.h"
#include "platform/PictureMemory.h"

using testsupport::FakeFrameSource;

namespace {

std::vector<int> Descending(int from, int to) {
    std::vector<int> out;
    for (int i = from; i >= to; --i)
        out.push_back(i);
    return out;
}

// Steps reverse play until it reports the end (or the limit), advancing the
// clock; gives the most decoded pictures held at once.
size_t PlayBackToStart(EngineHarness& h, int limit = 1000) {
    h.engine->SetPlayState(PLAY_STATE_REVERSE);
    size_t peak = 0;
    for (int i = 0; i < limit && !h.engine->IsEndOfFile(); ++i) {
        h.clock.Advance(1000);
        h.engine->ReverseRender();
        peak = std::max(peak, h.engine->QueuedPictureCount());
    }
    return peak;
}

}  // namespace

TEST(ReverseRender, EveryFrameOnceNewestFirst) {
    struct Case {
        int groups, groupLength, start;
        bool audio;
    } cases[] = {
        {5, 10, 37, false},  // from the middle of a group
        {5, 10, 50, false},  // from the end
        {4, 10, 30, true},   // from a key frame, with audio between the pictures
        {3, 1, 3, false},    // key frames only
        {1, 6, 6, false},    // a single group
    };
    for (const Case& c : cases) {
        EngineHarness h;
        for (const auto& f : FakeFrameSource::Groups(c.groups, c.groupLength)) {
            h.src.frames.push_back(f);
            if (c.audio) {
                FakeFrameSource::Frame a;
                a.mediaKind = MEDIA_KIND_AUDIO;
                h.src.frames.push_back(a);
            }
        }
        const int perFrame = c.audio ? 2 : 1;
        h.src.pos = static_cast<size_t>(c.start * perFrame);
        const size_t held = PlayBackToStart(h);
        std::vector<int> expected;
        for (int i = c.start - 1; i >= 0; --i)
            expected.push_back(i * perFrame);
        EXPECT_EQ(h.Drawn(), expected) << c.groups << "x" << c.groupLength << " from " << c.start;
        EXPECT_TRUE(h.engine->IsEndOfFile());
        EXPECT_TRUE(h.InterFramesFollowTheirReference(perFrame));
        // The group being drawn, and the one before it, decoded in the turns
        // before its pictures are due.
        EXPECT_LE(held, static_cast<size_t>(2 * c.groupLength));
        EXPECT_EQ(h.api.LiveBlocks(), 0);
        EXPECT_TRUE(h.api.AudioPackets().empty());
    }
}

// No turn decodes more than a few frames, so that a command waits for no
// longer: the newest group is decoded over the first turns, the group before
// it in the turns between its pictures, before they are due.
TEST(ReverseRender, DecodingIsSpreadOverTheSteps) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(4, 10);
    h.src.pos = 40;
    h.engine->SetPlayState(PLAY_STATE_REVERSE);
    h.clock.Advance(1000);
    int turns = 0;
    while (h.Drawn().empty() && turns < 10) {
        const int before = h.api.VideoDecodeCalls();
        ++turns;
        h.engine->ReverseRender();
        EXPECT_LE(h.api.VideoDecodeCalls() - before, 4) << "turn " << turns;
    }
    EXPECT_EQ(turns, 3) << "ten frames, four a turn";
    std::vector<uint32_t> drawnAt;
    for (int turn = 0; turn < 10000 && !h.engine->IsEndOfFile(); ++turn) {
        h.clock.Advance(1);  // turns 1 ms apart; a picture is due every 40 ms
        const int before = h.api.VideoDecodeCalls();
        const size_t drawn = h.Drawn().size();
        h.engine->ReverseRender();
        EXPECT_LE(h.api.VideoDecodeCalls() - before, 4);
        if (h.Drawn().size() > drawn)
            drawnAt.push_back(h.clock.NowMs());
    }
    EXPECT_EQ(h.Drawn(), Descending(39, 0));
    // Every picture came on its time: the groups before were decoded in the
    // turns between, none while a picture waited for it.
    for (size_t i = 1; i < drawnAt.size(); ++i) {
        EXPECT_GE(drawnAt[i] - drawnAt[i - 1], 39u) << "picture " << i;
        EXPECT_LE(drawnAt[i] - drawnAt[i - 1], 41u) << "picture " << i;
    }
}

// Each picture is decoded straight into the buffer it is drawn from, and the
// buffers of one group serve the groups after it.
TEST(ReverseRender, PicturesAreDecodedIntoBuffersThatGoRoundFromGroupToGroup) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(5, 10);
    h.src.pos = 50;
    const size_t held = PlayBackToStart(h);
    ASSERT_EQ(h.Drawn(), Descending(49, 0));
    EXPECT_EQ(h.api.CountCalls("MediaDecodeVideo"), 0) << "no picture block of the library's to copy from";
    std::map<int, const BYTE*> bufferOf;  // frame number: the buffer it was decoded into
    std::set<const BYTE*> buffers;
    for (const auto& d : h.api.Decodes()) {
        bufferOf[FakeFrameSource::FrameNumber(d.data)] = d.target;
        buffers.insert(d.target);
    }
    EXPECT_EQ(buffers.count(nullptr), 0u);
    for (const auto& d : h.api.Draws()) {
        const int n = FakeFrameSource::FrameNumber(d.pixels);
        EXPECT_EQ(d.source, bufferOf[n]) << "frame " << n << " was copied before it was drawn";
    }
    // Fifty pictures through no more buffers than the queues held at once.
    EXPECT_LE(buffers.size(), held);
    EXPECT_EQ(h.api.LiveBlocks(), 0);
}

// A picture waits for the recording time between it and the picture shown
// before it, divided by the speed factor, in both layouts and at every kind
// of speed: over thirty pictures each is drawn in the first millisecond after
// its time, counted from the first (drawn at once after a pause or stop).
// At x4 the two key frames read first lie a group of 25 frames (1 s) apart,
// the later ones three groups.
TEST(ReverseRender, PacedByTheRecordingTimeBetweenPictures) {
    struct Case {
        int format, index;
    } cases[] = {
        {RECORDING_FORMAT_TOVRA, 0}, {RECORDING_FORMAT_MIREX, 0}, {RECORDING_FORMAT_MIREX, 1},
        {RECORDING_FORMAT_TOVRA, 2}, {RECORDING_FORMAT_MIREX, 2}, {RECORDING_FORMAT_TOVRA, 3},
        {RECORDING_FORMAT_MIREX, 6}, {RECORDING_FORMAT_TOVRA, 8}, {RECORDING_FORMAT_MIREX, 13},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.format) + " @" + std::to_string(c.index);
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(1200, 25, 25);
        h.src.pos = h.src.frames.size();
        h.engine->SetSpeedIndex(c.index);
        h.engine->SetPlayState(PLAY_STATE_REVERSE);
        h.engine->SetLastRender(0);
        for (int turn = 0; turn < 20 && h.Drawn().empty(); ++turn)
            h.engine->ReverseRender();  // at once after a pause or stop, once decoded
        ASSERT_FALSE(h.Drawn().empty()) << what;
        const uint32_t start = h.clock.NowMs();
        const double msPerFrame = 40 / lumivo::SpeedFactor(c.index);
        double due = 0;  // after the start
        for (int i = 0; i < 30; ++i) {
            const int prev = h.Drawn().back();
            const size_t before = h.Drawn().size();
            uint32_t waited = 0;
            while (h.Drawn().size() == before && waited++ < 200000) {
                h.clock.Advance(1);
                h.engine->ReverseRender();
            }
            ASSERT_GT(h.Drawn().size(), before) << what;
            due += (prev - h.Drawn().back()) * msPerFrame;
            const double at = h.clock.NowMs() - start;
            EXPECT_GT(at, due - 1) << what << " picture " << i;
            EXPECT_LE(at, due + 1) << what << " picture " << i;
        }
    }
}

TEST(ReverseRender, FastReversePassesOverKeyFrames) {
    struct Case {
        int index, groups, groupLength;
        std::vector<int> drawn;
    } cases[] = {
        {1, 5, 2, {8, 6, 4, 2, 0}},
        {2, 20, 2, {38, 36, 30, 24, 18, 12, 6, 0}},
        {6, 70, 1, {69, 68, 35, 2, 0}},  // the last step lands on the first key frame
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(c.groups, c.groupLength);
        h.src.pos = h.src.frames.size();
        h.engine->SetSpeedIndex(c.index);
        PlayBackToStart(h);
        EXPECT_EQ(h.Drawn(), c.drawn) << "index " << c.index;
        for (const auto& d : h.api.Decodes())
            EXPECT_EQ(d.frameType, 1) << "fast reverse decodes key frames only";
    }
}

TEST(ReverseRender, RecordingStartingWithInterFrames) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 3);
    h.src.frames.insert(h.src.frames.begin(), 2, FakeFrameSource::Frame{});  // two inter frames first
    h.src.pos = h.src.frames.size();
    PlayBackToStart(h);
    EXPECT_EQ(h.Drawn(), Descending(7, 2));
    EXPECT_TRUE(h.InterFramesFollowTheirReference());
    EXPECT_TRUE(h.engine->IsEndOfFile());
    h.clock.Advance(1000);
    EXPECT_EQ(h.engine->ReverseRender(), -1);
    EXPECT_EQ(h.api.LiveBlocks(), 0);
}

TEST(ReverseRender, StartMetWithNothingQueuedEndsAtOnce) {
    for (bool nullAtStart : {false, true}) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(1, 3);
        h.src.nullBeforeStart = nullAtStart;
        h.engine->SetPlayState(PLAY_STATE_REVERSE);
        EXPECT_EQ(h.engine->ReverseRender(), -1);
        EXPECT_TRUE(h.engine->IsEndOfFile());
    }
}

TEST(ReverseRender, GoesOnIntoThePreviousRecordingOnceTheFlagIsCleared) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 4);
    h.src.pos = 8;
    PlayBackToStart(h);
    ASSERT_EQ(h.Drawn(), Descending(7, 0));
    FakeFrameSource previous;
    previous.frames = FakeFrameSource::Groups(1, 5);
    previous.pos = 5;
    h.engine->SetFrameSource(previous.Source());
    h.engine->ClearEndOfFile();
    h.api.ClearRecords();
    for (int i = 0; i < 50 && !h.engine->IsEndOfFile(); ++i) {
        h.clock.Advance(1000);
        h.engine->ReverseRender();
    }
    EXPECT_EQ(h.Drawn(), Descending(4, 0));
    EXPECT_TRUE(h.engine->IsEndOfFile());
}

TEST(ReverseRender, StepBackwardShowsOnePicture) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 5);
    h.src.pos = 7;
    h.engine->SetPlayState(PLAY_STATE_PAUSE);
    for (int i = 0; i < 3; ++i) {
        h.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);
        h.clock.Advance(100);
        EXPECT_NE(h.engine->ReverseRender(), -1) << i;
        h.engine->FinishStep();
        EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_PAUSE);
    }
    EXPECT_EQ(h.Drawn(), (std::vector<int>{6, 5, 4}));
    EXPECT_EQ(h.engine->ForwardRender(), -1);
}

// Groups too long to hold are shown in spans: still every picture.
TEST(ReverseRender, HeldPicturesStayUnderTheCap) {
    struct Case {
        int groups, groupLength, width, height;
    } cases[] = {
        {3, 30, 1920, 1080},  // two full-HD groups of 30 fit
        {3, 5, 4096, 4096},   // a group of 5 x 64 MiB does not
        {2, 40, 1920, 1080},  // nor does a 40-frame full-HD group
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(c.groups, c.groupLength);
        for (auto& f : h.src.frames) {
            f.width = c.width;
            f.height = c.height;
        }
        h.src.pos = h.src.frames.size();
        h.engine->SetPlayState(PLAY_STATE_REVERSE);
        int64_t peak = 0;
        for (int i = 0; i < 1000 && !h.engine->IsEndOfFile(); ++i) {
            h.clock.Advance(1000);
            h.engine->ReverseRender();
            peak = std::max(peak, h.engine->QueuedPictureBytes());
        }
        EXPECT_LE(peak, CLumivo::kReverseCapBytes);
        std::vector<int> expected;
        for (int i = c.groups * c.groupLength - 1; i >= 0; --i)
            expected.push_back(i);
        EXPECT_EQ(h.Drawn(), expected) << c.width << "x" << c.height << " groups of " << c.groupLength;
        EXPECT_TRUE(h.InterFramesFollowTheirReference());
    }
}

TEST(ReverseRender, GrabPictureGivesTheDrawnPictureAndTheOpenRecording) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 25, 25, 5000);  // one second per 25 frames
    h.src.pos = 50;
    h.engine->SetOpenRecording("/card/ch00/7.dat");
    h.engine->SetFileName("/card/ch00/7.dat");
    h.RunPictures(PLAY_STATE_REVERSE, 27);  // down to frame 23, of second 5000
    h.engine->SetFileName("/card/ch00/9.dat");  // another row picked, not opened
    std::string name;
    BYTE* bmp = nullptr;
    LocalSeconds t = 0;
    EXPECT_EQ(h.engine->GrabPicture(&name, &bmp, &t), 1);
    EXPECT_EQ(t, 5000);
    EXPECT_EQ(name, "7.dat");
    h.api.MediaFreeBuffer(bmp);
}

// The picture buffers of reverse play outlive one reverse run: a second
// reverse start, after forward play, at the start of the recording or in
// another recording, makes no buffer. They go with a stop, with the engine
// and when the picture size changes.
TEST(ReverseRender, PictureBuffersAreKeptForTheNextReverseStart) {
    enum Between { FORWARD_PLAY, PREVIOUS_RECORDING, REOPENED, STOPPED, LARGER_PICTURES };
    const struct Case {
        Between between;
        const char* name;
        bool kept;
    } cases[] = {
        {FORWARD_PLAY, "after forward play", true},
        {PREVIOUS_RECORDING, "into the previous recording", true},
        {REOPENED, "in a recording opened again", true},
        {STOPPED, "after a stop", false},
        {LARGER_PICTURES, "in a recording of larger pictures", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const lumivo::PictureMemoryCounts before = lumivo::GetPictureMemoryCounts();
        {
            EngineHarness h;
            h.src.frames = FakeFrameSource::Groups(4, 10);
            h.src.pos = 40;
            if (c.between == PREVIOUS_RECORDING) {
                PlayBackToStart(h);
                ASSERT_EQ(h.Drawn(), Descending(39, 0));
            } else {
                h.RunPictures(PLAY_STATE_REVERSE, 25);
                ASSERT_EQ(h.Drawn(), Descending(39, 15));
            }
            long made = lumivo::GetPictureMemoryCounts().made;
            EXPECT_GT(made, before.made);
            FakeFrameSource next;
            next.frames = FakeFrameSource::Groups(3, 10);
            next.pos = 30;
            switch (c.between) {
            case FORWARD_PLAY:
                h.engine->ClearFrameQueues();  // as Play does
                h.Run(PLAY_STATE_PLAY, 20);
                // Forward play decodes into a buffer of its own, in the display's format.
                made = lumivo::GetPictureMemoryCounts().made;
                break;
            case PREVIOUS_RECORDING:  // as the Time Search panel goes on
                h.engine->SetFrameSource(next.Source());
                h.engine->SetOpenRecording("/card/ch00/6.dat");
                h.engine->ClearEndOfFile();
                break;
            case REOPENED:  // as opening a recording does
            case STOPPED:
            case LARGER_PICTURES:
                if (c.between == STOPPED) {
                    h.engine->ClearFrameQueues();
                    h.engine->SetPlayState(PLAY_STATE_STOP);
                    EXPECT_EQ(lumivo::GetPictureMemoryCounts().live, before.live) << "freed by the stop";
                }
                if (c.between == LARGER_PICTURES) {
                    for (auto& f : next.frames) {
                        f.width = 352;
                        f.height = 288;
                    }
                }
                h.engine->SetPlayState(PLAY_STATE_IDLE);
                h.engine->ResetCurrentFrame();
                h.engine->ClearFrameQueues();
                h.engine->ClearEndOfFile();
                h.engine->SetFrameSource(next.Source());
                h.engine->SetOpenRecording("/card/ch00/8.dat");
                break;
            }
            h.api.ClearRecords();
            h.RunPictures(PLAY_STATE_REVERSE, 5);
            if (c.between == FORWARD_PLAY)
                ASSERT_EQ(h.Drawn().size(), 5u);
            else
                ASSERT_EQ(h.Drawn(), Descending(29, 25));
            const lumivo::PictureMemoryCounts after = lumivo::GetPictureMemoryCounts();
            if (c.kept) {
                EXPECT_EQ(after.made, made) << "the second reverse start made a buffer";
            } else {
                EXPECT_GT(after.made, made);
                EXPECT_EQ(after.live - before.live, after.made - made) << "only the buffers made since are held";
            }
        }
        EXPECT_EQ(lumivo::GetPictureMemoryCounts().live, before.live) << "freed with the engine";
    }
}

namespace {

// A library whose decodes and draws take time on the held clock, as a
// machine's one core gives it.
class CostlyMediaApi : public TimedMediaApi {
public:
    CostlyMediaApi(lumivo::ManualClock& clock, uint32_t decodeMs, uint32_t keyMs, uint32_t drawMs)
        : clock_(clock), decodeMs_(decodeMs), keyMs_(keyMs), drawMs_(drawMs) {}
    int MediaRunDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                            int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override {
        clock_.Advance(frameType == 1 ? keyMs_ : decodeMs_);
        return TimedMediaApi::MediaRunDecodeVideo(h, data, len, width, height, frameType, codec, frameIndex, picture,
                                                  capacity, pnPictureSize);
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        clock_.Advance(drawMs_);
        return TimedMediaApi::MediaDrawKeptVideo(h, pixels, len, width, height, codec);
    }

private:
    lumivo::ManualClock& clock_;
    uint32_t decodeMs_, keyMs_, drawMs_;
};

// A library that decodes a run on a thread of its own, on the one core the
// playback thread runs on too: a frame fed is decoded after the frames fed
// before it, in its own time, while the playback thread sleeps between its
// turns; the time a picture takes to draw is the run thread's lost. Waiting
// for the run (a call that waits, or MediaRunFinish, which writes every
// picture) passes the time until it is decoded; writing the pictures then
// takes writeMs each (large pictures).
class OneCoreRunApi : public TimedMediaApi {
public:
    OneCoreRunApi(lumivo::ManualClock& clock, uint32_t decodeMs, uint32_t keyMs, uint32_t drawMs, double writeMs = 0)
        : clock_(clock), decodeMs_(decodeMs), keyMs_(keyMs), drawMs_(drawMs), writeMs_(writeMs) {
        runDelay = 1 << 20;  // the pictures are written when the run is finished
    }
    int MediaRunDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                            int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override {
        const uint32_t now = lumivo::TimeGetTime();
        const uint32_t from = done_.empty() ? now : std::max(now, done_.back());
        done_.push_back(from + (frameType == MEDIA_FRAME_KEY ? keyMs_ : decodeMs_));
        written_ += picture != nullptr ? 1 : 0;
        return TimedMediaApi::MediaRunDecodeVideo(h, data, len, width, height, frameType, codec, frameIndex,
                                                  picture, capacity, pnPictureSize);
    }
    int MediaRunFramesLeft(HMEDIA, int waitMs) override {
        if (!done_.empty() && waitMs > 0)
            PassUntil(std::min(lumivo::TimeGetTime() + uint32_t(waitMs), done_.back()));
        const uint32_t now = lumivo::TimeGetTime();
        return int(std::count_if(done_.begin(), done_.end(), [&](uint32_t t) { return t > now; }));
    }
    void MediaRunFinish(HMEDIA h) override {
        if (!done_.empty())
            PassUntil(done_.back());
        done_.clear();
        clock_.Advance(uint32_t(std::lround(written_ * writeMs_)));
        written_ = 0;
        TimedMediaApi::MediaRunFinish(h);
    }
    void MediaRunCancel(HMEDIA h) override {
        done_.clear();
        written_ = 0;
        TimedMediaApi::MediaRunCancel(h);
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        const uint32_t now = lumivo::TimeGetTime();
        for (uint32_t& t : done_)
            if (t > now)
                t += drawMs_;
        clock_.Advance(drawMs_);
        return TimedMediaApi::MediaDrawKeptVideo(h, pixels, len, width, height, codec);
    }

private:
    void PassUntil(uint32_t t) {
        const uint32_t now = lumivo::TimeGetTime();
        if (t > now)
            clock_.Advance(t - now);
    }
    lumivo::ManualClock& clock_;
    uint32_t decodeMs_, keyMs_, drawMs_;
    double writeMs_;
    int written_ = 0;  // pictures of the run to write
    std::vector<uint32_t> done_;  // when each frame fed is decoded
};

}  // namespace

// Where the machine decodes and draws a picture in well under a frame's time
// (30 a second, groups of 30), reverse play at 1x keeps the pace from its
// first picture on: the group before is decoded while the group on screen is
// shown, so a group's start does not stop the pictures. A library that
// decodes as it is fed: a key picture that takes longer than a frame's time
// to decode is decoded at once after a picture is drawn, so the next comes no
// later than that decode makes it. A library that decodes a run on a thread
// of its own, on the same one core: the pace holds even where a key picture
// takes longer than two frames' time (a heavy 1080p camera), the pictures on
// screen drawn while the group before is decoded, and where writing a
// group's pictures at the end of its run takes about a frame's time
// (720x576 field pairs, each picture two frames for the library), it is done
// right after a picture is drawn.
TEST(ReverseRender, KeepsItsPaceWhereTheMachineDecodesAtPace) {
    constexpr int kFps = 30;
    struct Cost {
        bool ownThread;
        uint32_t decodeMs, keyMs;
        double writeMs = 0;
    };
    const Cost costs[] = {{false, 10, 20},    {false, 20, 40},    {false, 24, 48},     {false, 15, 45},
                          {false, 20, 55},    {false, 12, 60},    {true, 10, 20},      {true, 17, 35},
                          {true, 12, 60},     {true, 24, 70},     {true, 20, 90},      {true, 17, 123},
                          {true, 4, 8, 1.2}, {true, 8, 16, 1.2}, {true, 10, 20, 1.6}};
    for (const Cost cost : costs) {
        SCOPED_TRACE(std::string(cost.ownThread ? "on the run's own thread: " : "as fed: ") +
                     std::to_string(cost.decodeMs) + " ms a decode, " + std::to_string(cost.keyMs) +
                     " ms a key picture's, " + std::to_string(cost.writeMs) + " ms to write a picture");
        lumivo::ManualClock clock{100000};
        ClockInUse use(&clock);
        CostlyMediaApi costly(clock, cost.decodeMs, cost.keyMs, 4);
        OneCoreRunApi oneCore(clock, cost.decodeMs, cost.keyMs, 4, cost.writeMs);
        TimedMediaApi& api = cost.ownThread ? static_cast<TimedMediaApi&>(oneCore) : costly;
        FakeFrameSource src;
        src.frames = FakeFrameSource::Groups(12, 30, kFps);
        src.pos = src.frames.size();
        testsupport::FakeVideoWindow window{720, 576};
        CLumivo engine(&window, src.Source(), api);
        engine.SetPlayState(PLAY_STATE_REVERSE);
        // The playback thread's turns a millisecond apart.
        for (int turn = 0; turn < 40000 && !engine.IsEndOfFile() && api.shown.size() < 8 * 30; ++turn) {
            clock.Advance(1);
            engine.ReverseRender();
        }
        ASSERT_GE(api.shown.size(), 8u * 30);
        const double interval = 1000.0 / kFps;
        uint32_t longest = 0;
        for (size_t i = 1; i < api.shown.size(); ++i)
            longest = std::max(longest, api.shown[i].first - api.shown[i - 1].first);
        EXPECT_LE(longest, 2 * interval) << "the longest time from one picture to the next";
        const double rate = double(api.shown.size() - 1) * 1000.0 / (api.shown.back().first - api.shown.front().first);
        EXPECT_GE(rate, 0.97 * kFps) << "pictures a second";
        EXPECT_EQ(api.Numbers().front() - api.Numbers().back(), int(api.shown.size()) - 1) << "every picture";
    }
}
