// A sound record that lies inside a key picture's access unit (recorders
// that cut a unit into records may write the sound between its parameter
// sets and its slices) is played in file order when Play starts from that
// key picture, whichever way the picture was reached: a search that shows
// it, Next Frame, Previous Frame back to it, Pause on it, the place of an
// event. Over every cutting of the units, both header layouts; the sound
// the library is handed is checked record by record.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 5;

enum class Way { Search, NextFrameFromTheStart, PreviousFrameBack, PauseOnIt, EventPlace };
const char* WayName(Way w) {
    switch (w) {
    case Way::Search: return "a search that shows the key picture, then Play";
    case Way::NextFrameFromTheStart: return "Next Frame at the recording's start, then Play";
    case Way::PreviousFrameBack: return "Previous Frame back to the key picture, then Play";
    case Way::PauseOnIt: return "Pause with the key picture on screen, then Play";
    case Way::EventPlace: return "Play from an event's place";
    }
    return "";
}

// The recording: the fixture's access units cut into records; a sound
// record after every picture's unit, but in a key picture's unit between
// the records ahead of its slices and the first of them.
struct UnitRecording {
    std::vector<RecFrame> frames;
    std::map<std::vector<uint8_t>, int> pictureOf;  // a record's payload: its unit
    std::vector<std::vector<uint8_t>> sound;        // of each unit, in file order
    std::vector<int> keys;                          // units that are key pictures
    std::vector<size_t> unitFirst;                  // each unit's first frame
};

UnitRecording Cut(H264Cut cut) {
    UnitRecording r;
    const std::vector<std::vector<uint8_t>> aus = FixturePayloads("h264_352x240.h264");
    const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
    for (size_t i = 0; i < aus.size(); ++i) {
        const bool key = H264UnitIsKey(aus[i]);
        if (key)
            r.keys.push_back(int(i));
        RecFrame v;
        v.codec = REC_VIDEO_H264;
        v.width = 352;
        v.height = 240;
        v.time = start + LocalSeconds(i) / kFps;
        v.frameCount = kFps;
        v.keyFrameInterval = 10;
        RecFrame a = v;
        a.audio = true;
        a.codec = REC_AUDIO_G711;
        a.payload = DummyPayload(800, uint32_t(1000 + i));
        r.sound.push_back(a.payload);
        const std::vector<CutRecord> records = CutAccessUnit(aus[i], key, cut);
        r.unitFirst.push_back(r.frames.size());
        bool soundPut = false;
        for (const CutRecord& c : records) {
            const bool slices = (::MediaVideoFrameUnit(VIDEO_CODEC_H264, c.payload.data(), int(c.payload.size())) &
                                 MEDIA_UNIT_PICTURE) != 0;
            if (key && slices && !soundPut && !r.frames.empty() && r.frames.size() > r.unitFirst.back()) {
                r.frames.push_back(a);
                soundPut = true;
            }
            v.key = c.key;
            v.payload = c.payload;
            r.pictureOf[c.payload] = int(i);
            r.frames.push_back(v);
        }
        if (!soundPut)
            r.frames.push_back(a);
    }
    return r;
}

}  // namespace

TEST(UnitSound, PlayFromAKeyPicturePlaysTheSoundInsideItsUnit) {
    TempDir dir;
    for (H264Cut cut : {H264Cut::WholeUnit, H264Cut::ParameterSetsApart, H264Cut::EachNalFirstKey,
                        H264Cut::EachNalEveryKey}) {
        const UnitRecording rec = Cut(cut);
        ASSERT_GE(rec.keys.size(), 2u);
        const int key = rec.keys[1];  // the second group's key picture
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            const std::string path = dir.File("units.dat");
            ASSERT_TRUE(WriteRecording(path, format, rec.frames));
            const std::vector<int64_t> offsets = FrameOffsets(format, rec.frames);
            for (Way way : {Way::Search, Way::NextFrameFromTheStart, Way::PreviousFrameBack, Way::PauseOnIt,
                            Way::EventPlace}) {
                SCOPED_TRACE(std::string(H264CutName(cut)) + ", " + LayoutName(format) + ", " + WayName(way));
                EngineOnFile<UnitsMediaApi> e(path, format);
                auto& [clock, useClock, api, window, loader, engine] = e;
                const auto onScreen = [&] {
                    const std::vector<FakeMediaApi::Draw> d = api.Draws();
                    for (size_t i = d.size(); i-- > 0;) {
                        const auto it = rec.pictureOf.find(d[i].pixels);
                        if (it != rec.pictureOf.end())
                            return it->second;
                    }
                    return -1;
                };
                const auto turn = [&](uint32_t ms) {
                    clock.Advance(ms);
                    if (engine->ReverseRender() == -1)
                        engine->ForwardRender();
                    engine->FinishStep();
                };
                const auto press = [&](int state) {
                    engine->SetPlayState(state);
                    for (int t = 0; t < 100 && engine->GetPlayState() == state; ++t)
                        turn(3);
                };
                const auto playUntil = [&](int picture) {
                    engine->SetPlayState(PLAY_STATE_PLAY);
                    for (int t = 0; t < 5000 && onScreen() != picture; ++t)
                        turn(5);
                };
                int from = key;  // the picture Play starts from
                switch (way) {
                case Way::Search:
                    ASSERT_TRUE(loader->SetFilePosition(offsets[rec.unitFirst[size_t(key)]]));
                    press(PLAY_STATE_STEP_FORWARD);
                    break;
                case Way::NextFrameFromTheStart:
                    from = rec.keys[0];
                    press(PLAY_STATE_STEP_FORWARD);
                    break;
                case Way::PreviousFrameBack:
                    playUntil(key + 2);
                    engine->SetPlayState(PLAY_STATE_PAUSE);
                    press(PLAY_STATE_STEP_BACKWARD);
                    press(PLAY_STATE_STEP_BACKWARD);
                    break;
                case Way::PauseOnIt:
                    from = -1;  // Play goes on from where it was
                    playUntil(key);
                    engine->SetPlayState(PLAY_STATE_PAUSE);
                    break;
                case Way::EventPlace:
                    ASSERT_TRUE(loader->SetFilePosition(offsets[rec.unitFirst[size_t(key)]]));
                    break;
                }
                if (way != Way::EventPlace && way != Way::PauseOnIt) {
                    ASSERT_EQ(onScreen(), from);
                }
                const size_t before = api.AudioPackets().size();
                engine->SetPlayState(PLAY_STATE_PAUSE);
                playUntil(key + 4);
                const std::vector<FakeMediaApi::Audio> all = api.AudioPackets();
                std::vector<int> got;
                for (size_t i = from < 0 ? 0 : before; i < all.size(); ++i) {
                    int unit = -1;
                    for (size_t u = 0; u < rec.sound.size() && unit < 0; ++u)
                        if (rec.sound[u] == all[i].data)
                            unit = int(u);
                    got.push_back(unit);
                }
                // Every record in file order from the picture Play starts
                // from (the recording's first, when Play went on), as far as
                // it went.
                ASSERT_FALSE(got.empty());
                std::vector<int> want;
                for (int u = from < 0 ? 0 : from; want.size() < got.size(); ++u)
                    want.push_back(u);
                EXPECT_EQ(got, want);
                engine.reset();
            }
        }
    }
}
