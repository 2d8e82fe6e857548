// The two on-screen text lines and the placement of the video area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <thread>

#include "engine_harness.h"
#include "playback/OsdText.h"
#include "playback/QtVideoArea.h"
#include "playback/VideoLayout.h"

using namespace lumivo;
using testsupport::FakeFrameSource;

namespace {

// Fake area that notes every move, so tests can count the moves and compare their position and
// size.
struct RecordingArea : IVideoArea {
    std::vector<RECT> moves;  // x, y, width, height
    void MoveWindow(int x, int y, int w, int h) override { moves.push_back(RECT{x, y, w, h}); }
};

// Field-by-field comparison, used both for corner rectangles and for the moves' position-and-size
// rectangles.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Returns the text of the OSD item at that place in the fake's order (0 is the time line and 1 the
// info line in these tests); with fewer than two items it returns a marker that fails the
// comparison instead of stepping past the end.
std::string Line(const EngineHarness& h, int index) {
    const auto items = h.api.OsdItems();
    if (items.size() < 2)
        return "<missing>";
    auto it = items.begin();
    std::advance(it, index);
    return it->second.text;
}

}  // namespace

// Year and month are given counted from 1900 and from 0, so 124 and 2 give 2024.03. Hours are
// shown on a 12-hour clock, except that midnight stays 00 under AM: 14 gives PM 02, 12 gives PM
// 12, 0 gives AM 00.
TEST(OsdText, TimeLine) {
    struct Case {
        int hour, minute, second;
        const char* expected;
    } cases[] = {
        {14, 30, 5, "2024.03.05 TUE PM 02:30:05 12.dat"},
        {0, 10, 0, "2024.03.05 TUE AM 00:10:00 12.dat"},
        {12, 0, 0, "2024.03.05 TUE PM 12:00:00 12.dat"},
        {11, 59, 59, "2024.03.05 TUE AM 11:59:59 12.dat"},
        {23, 59, 0, "2024.03.05 TUE PM 11:59:00 12.dat"},
    };
    for (const Case& c : cases) {
        const LocalSeconds t = FieldsToLocalSeconds(124, 2, 5, c.hour, c.minute, c.second);
        EXPECT_EQ(FormatTimeLine(t, "12.dat"), c.expected);
    }
    // An empty file name still leaves the space before it, so the line ends in a space.
    EXPECT_EQ(FormatTimeLine(FieldsToLocalSeconds(125, 0, 5, 9, 0, 0), ""), "2025.01.05 SUN AM 09:00:00 ");
}

// The audio part and its slash appear only when the audio name is not empty. Ids without a name,
// and day 7 (one past SAT at 6), give an empty string.
TEST(OsdText, InfoLineAndNames) {
    EXPECT_EQ(FormatInfoLine("MPEG4", 704, 480, "", "2 x"), "VIDEO:MPEG4(704x480) Speed:2 x");
    EXPECT_EQ(FormatInfoLine("MPEG4", 704, 480, "G.726", "2 x"), "VIDEO:MPEG4(704x480)/AUDIO:G.726 Speed:2 x");
    EXPECT_STREQ(VideoCodecName(VIDEO_CODEC_MJPEG), "MJPEG");
    EXPECT_STREQ(VideoCodecName(VIDEO_CODEC_H264), "H264");
    EXPECT_STREQ(VideoCodecName(VIDEO_CODEC_H264_NR), "");
    EXPECT_STREQ(AudioCodecName(AUDIO_CODEC_G711_CAM), "G.711");
    EXPECT_STREQ(AudioCodecName(AUDIO_CODEC_G711), "");
    EXPECT_STREQ(DayName(6), "SAT");
    EXPECT_STREQ(DayName(7), "");
}

TEST(OsdText, LinesFollowThePlayedFrames) {
    EngineHarness h;
    auto frames = FakeFrameSource::Groups(1, 3, 1, FieldsToLocalSeconds(124, 2, 5, 14, 30, 5));
    for (auto& f : frames) {
        f.codec = REC_VIDEO_MPEG4;
        f.width = 704;
        f.height = 480;
    }
    // The audio frame goes between the second and third video frames and is ten seconds later than
    // the second: its codec reaches the info line, but its time never reaches the time line.
    FakeFrameSource::Frame audio;
    audio.mediaKind = MEDIA_KIND_AUDIO;
    audio.codec = REC_AUDIO_G726;
    audio.time = frames[1].time + 10;
    frames.insert(frames.begin() + 2, audio);
    h.src.frames = frames;
    h.engine->SetFileName("/card/12.dat");
    // PLAY keeps the speed index, so the 2 x set here still holds once Run starts playing;
    // UpdateSpeedText makes the text the info line shows.
    h.engine->SetSpeedIndex(1);
    h.engine->UpdateSpeedText();
    h.Run(PLAY_STATE_PLAY, 2);
    // After two turns the time line shows 02:30:06, one second past the first frame's time.
    EXPECT_EQ(Line(h, 0), "2024.03.05 TUE PM 02:30:06 12.dat");
    EXPECT_EQ(Line(h, 1), "VIDEO:MPEG4(704x480) Speed:2 x");
    h.Run(PLAY_STATE_PLAY, 2);  // the audio frame, then the last video frame
    EXPECT_EQ(Line(h, 0), "2024.03.05 TUE PM 02:30:07 12.dat");
    EXPECT_EQ(Line(h, 1), "VIDEO:MPEG4(704x480)/AUDIO:G.726 Speed:2 x");
    EXPECT_EQ(h.api.OsdItems().begin()->second.y, 7);
    EXPECT_EQ(std::next(h.api.OsdItems().begin())->second.y, 27);
}

// With the lines switched off, UpdateOsd hides both items, empties their text and sets their width
// to 0.
TEST(OsdText, SwitchedOffBlanksBothThenRefreshes) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 3, 1, 86400);
    h.Run(PLAY_STATE_PLAY, 1);
    ASSERT_EQ(h.api.OsdItems().size(), 2u);
    h.engine->SetOsdEnabled(false);
    h.engine->UpdateOsd(86400);
    for (const auto& [id, item] : h.api.OsdItems()) {
        EXPECT_FALSE(item.visible);
        EXPECT_EQ(item.text, "");
        EXPECT_EQ(item.width, 0);
    }
    h.Run(PLAY_STATE_PLAY, 1, 1001);  // the render steps leave the lines alone while off
    EXPECT_EQ(Line(h, 0), "");
    h.engine->SetOsdEnabled(true);
    // The last frame played is at 86401 s, which is 1970.01.02 00:00:01; no file name was set, so
    // the line ends with a space.
    h.engine->UpdateOsd(h.engine->GetLastFrameTime());
    EXPECT_EQ(Line(h, 0), "1970.01.02 FRI AM 00:00:01 ");
    for (const auto& [id, item] : h.api.OsdItems())
        EXPECT_TRUE(item.visible);
}

// Switched off before the first update, UpdateOsd still creates both items, but hidden.
TEST(OsdText, SwitchedOffBeforeAnyLineCreatesThemHidden) {
    EngineHarness h;
    h.engine->SetOsdEnabled(false);
    h.engine->UpdateOsd(0);
    const auto items = h.api.OsdItems();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& [id, item] : items)
        EXPECT_FALSE(item.visible);
}

// After ResetCurrentFrame the last frame time reads -1 and the time line holds the file name
// alone; the first played frame adds its date and time.
TEST(OsdText, FreshRecordingShowsNoTimeUntilItsFirstFrame) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 2, 25, FieldsToLocalSeconds(124, 2, 5, 0, 10, 0));
    h.engine->ResetCurrentFrame();
    h.engine->SetFileName("/card/12.dat");
    h.engine->UpdateOsd(h.engine->GetCurrentFrameTime());
    EXPECT_EQ(Line(h, 0), "12.dat");
    EXPECT_EQ(h.engine->GetLastFrameTime(), -1);
    h.Run(PLAY_STATE_PLAY, 1);
    EXPECT_EQ(Line(h, 0), "2024.03.05 TUE AM 00:10:00 12.dat");
}

// In a 1024 by 768 client the video room is 720 by 576 at 299, 142, or 37 higher at 105 with the
// time-search panel. A picture is scaled to the room's width and centred on its middle: 1920 by
// 1080 becomes 720 by 405 with top 142 + (576 - 405) / 2 = 227. A 240-line field is first doubled
// to 480, giving 491 rows. actualSize keeps 640 by 480 and centres it at 339, 190. A client offset
// of 10, 20 moves everything by that much.
TEST(VideoLayout, Rectangles) {
    struct Case {
        RECT client;
        int w, h;
        bool timeSearch, actual;
        RECT expected;
    } cases[] = {
        {{0, 0, 1024, 768}, 720, 576, false, false, {299, 142, 1019, 718}},
        {{0, 0, 1024, 768}, 704, 240, false, false, {299, 184, 1019, 675}},  // one field: twice its height
        {{0, 0, 1024, 768}, 1920, 1080, false, false, {299, 227, 1019, 632}},
        {{0, 0, 1024, 768}, 720, 576, true, false, {299, 105, 1019, 681}},
        {{0, 0, 1024, 768}, 640, 480, false, true, {339, 190, 979, 670}},
        {{0, 0, 1024, 768}, 640, 480, true, true, {339, 153, 979, 633}},
        {{10, 20, 1034, 788}, 720, 576, false, false, {309, 162, 1029, 738}},
    };
    for (const Case& c : cases) {
        VideoLayoutInput in;
        in.mainClient = c.client;
        in.pictureWidth = c.w;
        in.pictureHeight = c.h;
        in.timeSearchPanel = c.timeSearch;
        in.actualSize = c.actual;
        RECT rc{};
        ASSERT_TRUE(ComputeVideoLayout(in, &rc)) << c.w << "x" << c.h;
        EXPECT_TRUE(Same(rc, c.expected)) << c.w << "x" << c.h << " ts " << c.timeSearch << " actual " << c.actual
                                          << ": " << rc.left << "," << rc.top << "," << rc.right << ","
                                          << rc.bottom;
    }
}

// Zero or negative picture sizes, and clients too small for the room, make ComputeVideoLayout
// return false; rc starts at 1, 2, 3, 4 so the check can see that it was not written.
TEST(VideoLayout, NoSizeOrNoRoomLeavesItUnchanged) {
    struct Case {
        RECT client;
        int w, h;
        bool actual;
    } cases[] = {
        {{0, 0, 1024, 768}, 0, 576, false},  {{0, 0, 1024, 768}, 720, -1, false},
        {{0, 0, 1024, 768}, 0, 0, true},     {{0, 0, 300, 768}, 720, 576, false},
        {{0, 0, 1024, 110}, 720, 576, false}, {{0, 0, 304, 768}, 720, 576, true},
        {{0, 0, 0, 0}, 720, 576, false},
    };
    for (const Case& c : cases) {
        VideoLayoutInput in;
        in.mainClient = c.client;
        in.pictureWidth = c.w;
        in.pictureHeight = c.h;
        in.actualSize = c.actual;
        RECT rc{1, 2, 3, 4};
        EXPECT_FALSE(ComputeVideoLayout(in, &rc)) << c.client.right << "x" << c.client.bottom << " " << c.w;
        EXPECT_TRUE(Same(rc, RECT{1, 2, 3, 4}));
    }
}

// The area receives position and size, while the media object gets the same place as corners; full
// screen in the time-search view moves the top up to 105.
TEST(VideoLayout, EngineMovesTheAreaAndTellsTheMediaObject) {
    EngineHarness h;
    RecordingArea area;
    // The engine reads the view mode through this pointer, so changing the variable later changes
    // the next layout.
    std::atomic<int> viewMode{VIEW_PLAYLIST};
    h.engine->SetVideoArea(&area);
    h.engine->SetViewModeSource(&viewMode);
    h.engine->LayoutVideoWindow();
    ASSERT_EQ(area.moves.size(), 1u);
    EXPECT_TRUE(Same(area.moves[0], RECT{299, 142, 720, 576}));
    EXPECT_TRUE(Same(h.api.DisplayRect(), RECT{299, 142, 1019, 718}));
    viewMode = VIEW_TIME_SEARCH;
    h.engine->SetFullScreen(true);
    h.engine->LayoutVideoWindow();
    EXPECT_TRUE(Same(area.moves.back(), RECT{299, 105, 720, 576}));  // 720 x 576 fills the room exactly

    // A picture without size does not move it.
    h.src.frames = FakeFrameSource::Groups(1, 1);
    // A frame of width 0 gives no layout, so playing it leaves the move count as it was.
    h.src.frames[0].width = 0;
    const size_t moves = area.moves.size();
    h.Run(PLAY_STATE_PLAY, 1);
    EXPECT_EQ(area.moves.size(), moves);
}

// The first frame matches the starting 720 by 576 and moves nothing. The 176 by 144 frames scale
// to 720 wide and 144 * 720 / 176 = 589 high, taller than the room, so the top rises to 142 - 13 /
// 2 = 135.
TEST(VideoLayout, RenderStepsLayOutOnlyOnASizeChange) {
    EngineHarness h;
    RecordingArea area;
    h.engine->SetVideoArea(&area);
    h.src.frames = FakeFrameSource::Groups(1, 4);
    h.src.frames[0].width = 720;  // the engine starts at 720 x 576
    h.src.frames[0].height = 576;
    h.Run(PLAY_STATE_PLAY, 4);
    ASSERT_EQ(area.moves.size(), 1u);  // 176 x 144 from the second frame on
    EXPECT_TRUE(Same(area.moves[0], RECT{299, 135, 720, 589}));
}

TEST(VideoLayout, QtAreaQueuesMovesFromOtherThreads) {
    // QApplication keeps using argc and argv for as long as it exists, so both are locals that
    // outlive it, and the name is a writable array because argv is char**.
    int argc = 1;
    char name[] = "engine_osd_layout_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget parent;
    // The parent widget owns the video widget and deletes it.
    QWidget* video = new QWidget(&parent);
    video->setGeometry(0, 0, 10, 10);
    QtVideoArea area(video);
    int resized = 0;
    area.SetResizedHandler([&] { ++resized; });
    std::thread([&] { area.MoveWindow(299, 142, 720, 576); }).join();  // returns without the GUI thread
    // join makes sure MoveWindow has returned, so an unchanged geometry here shows that the move
    // was queued and not applied.
    EXPECT_EQ(video->geometry(), QRect(0, 0, 10, 10));
    EXPECT_EQ(resized, 0);
    // Processing events applies the queued move and then calls the resized handler once.
    QCoreApplication::processEvents();
    EXPECT_EQ(video->geometry(), QRect(299, 142, 720, 576));
    EXPECT_EQ(resized, 1);  // a picture drawn at the old size is drawn again
    area.MoveWindow(1, 2, 3, 4);  // on the GUI thread: at once
    EXPECT_EQ(video->geometry(), QRect(1, 2, 3, 4));
    EXPECT_EQ(resized, 2);
    area.MoveWindow(5, 6, 3, 4);  // moved only: drawn again at the new place
    EXPECT_EQ(resized, 3);
    area.MoveWindow(5, 6, 3, 4);  // at once to the same place: nothing to draw
    EXPECT_EQ(resized, 3);
    // Queued moves land after the playback thread drew its picture: moved
    // only, or to the same place and size, the picture is drawn again.
    for (const QRect& to : {QRect(5, 60, 3, 4), QRect(5, 60, 3, 4)}) {
        // The thread reads `to` by reference, and join ends the thread before the loop moves on.
        // The second rectangle repeats the first, which shows that a queued move to an unchanged
        // place still calls the handler, unlike the direct one at the same place.
        std::thread([&] { area.MoveWindow(to.x(), to.y(), to.width(), to.height()); }).join();
        const int before = resized;
        QCoreApplication::processEvents();
        EXPECT_EQ(video->geometry(), to);
        EXPECT_EQ(resized, before + 1);
    }
}
