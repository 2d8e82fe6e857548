// Recordings of gigabytes through the main window with the real loader:
// a card whose recording passes 4 GiB (FAT32 holds up to 4 GiB, exFAT more),
// index rows of 10 s beginning at 2 GiB, 3 GB, 4 GiB - 1 and 4.4 GB, a time
// spot at every second. Every road that opens a recording at a spot (an
// event's double click, a timeline click, Play after Stop, Play at the end)
// plays from the row's own place, and a timeline click reads about the
// second it falls in, not the recording up to it. Reverse play moving on to
// a recording of a gigabyte before reads it back from its end a piece a
// turn. The recordings are sparse: a picture is a hole but for a mark that
// names it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/SparseRecording.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

using Shown = MarkedPicture;

const LocalSeconds kDay = LocalTime(2024, 6, 2, 0, 0, 0);
constexpr int kFps = 25;

// A recording of the day from 10:00 on: 25 pictures a second (1080p) in
// groups of 2 s, a sound record after each.
SparseClip Clip(int format, int recording, int seconds, int64_t pictureBytes, LocalSeconds after = 0) {
    SparseClip c;
    c.format = format;
    c.recording = recording;
    c.start = kDay + 10 * 3600 + after;
    c.seconds = seconds;
    c.fps = kFps;
    c.groupSeconds = 2;
    c.pictureBytes = pictureBytes;
    return c;
}

class LargeRecordingWindow : public HeldClockWindowFixture<> {
protected:
    void SetUp() override {
        HeldClockWindowFixture<>::SetUp();
        media.recordBytes = 16;  // a picture's mark is all that is looked at
    }
    void Press(int id) { dlg->PlaybackPanel()->Button(id)->click(); }
    std::vector<Shown> Drawn() {
        std::vector<Shown> out;
        Shown mark;
        for (const auto& d : media.Draws())
            if (ReadSparseMark(d.pixels, &mark))
                out.push_back(mark);
        return out;
    }
    bool Paused() { return Player().GetPlayState() == PLAY_STATE_PAUSE; }
    // The picture on screen once the playback thread's step under way is over.
    Shown Settled() {
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        QCoreApplication::processEvents();
        const std::vector<Shown> d = Drawn();
        return d.empty() ? Shown{0, -1} : d.back();
    }
    // The first picture drawn after `before` pictures, once `count` were.
    Shown FirstDrawnAfter(size_t before, size_t count = 3) {
        EXPECT_TRUE(RunClock([&] { return Drawn().size() >= before + count; }, 40));
        const std::vector<Shown> d = Drawn();
        return d.size() > before ? d[before] : Shown{0, -1};
    }
    void ClickTimeline(LocalSeconds t) {
        CTimeline* tl = dlg->Timeline();
        const int x = ZoomedTimelineX(tl, t, t);
        ASSERT_EQ(tl->XToTime(x), t);
        tl->OnLButtonDown(x, 20);
        tl->OnLButtonUp(x, 20);
    }
    // The card at folder loaded in the Event Search panel, and its events of
    // the day searched.
    void SearchTheDaysEvents(const std::string& folder) {
        ASSERT_NO_FATAL_FAILURE(LoadCardFolder(folder, VIEW_EVENT_SEARCH));
        SetRange(D::IDC_FROM_YEAR, 2024, 6, 2, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2024, 6, 2, 23, 59);
        qobject_cast<QComboBox*>(dlg->Control(D::IDC_EVENT_KIND))->setCurrentIndex(0);
        dlg->OnEventSearch();
    }
    // The card at folder loaded in the Time Search panel and its day
    // searched: the first stretch's first picture shown, paused.
    void SearchTheDaysTimes(const std::string& folder) {
        ASSERT_NO_FATAL_FAILURE(LoadCardFolder(folder, VIEW_TIME_SEARCH));
        PickDay(QDate(2024, 6, 2));
        dlg->OnTimeSearch();
        ASSERT_TRUE(RunClock([&] { return Paused() && !Drawn().empty(); }));
    }
    CMultiLineListBox* EventRows() { return qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS)); }
    // Selects the first event row whose spot is at the time; its index, -1
    // when none is.
    int SelectEventAt(LocalSeconds t) {
        CMultiLineListBox* rows = EventRows();
        for (int i = 0; i < rows->GetCount(); ++i) {
            rows->SetCurSel(i);
            const SdbRecord* spot = dlg->GetSelectEventSearchData();
            if (spot && spot->spotTime == DbTime(t))
                return i;
        }
        return -1;
    }
    int64_t LoaderBytes() {
        std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
        CSDCardLoader* l = dlg->PlaybackPanel()->Loader();
        return l ? l->BytesRead() : -1;
    }
};

// The recording past 4 GiB: ten minutes of 1080p at 25 pictures a second in
// groups of 2 s with a sound record after every picture; a short recording
// follows it.
struct BigCard {
    std::string folder;
    SparseClip clip;
    SparseRecording rec;
    SparseClip nextClip;
    SparseRecording next;
};

const std::vector<int64_t> kRowsAt = {2147483648LL, 3000000000LL, 4294967295LL, 4400000000LL};

void MakeBigCard(const std::string& folder, int format, BigCard* card) {
    const int layout = format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED;
    CardBuilder b(folder, layout);
    card->folder = b.Folder();
    SparseClip& c = card->clip;
    c = Clip(format, 1, 600, 300000);
    c.rowsAt = kRowsAt;
    MakeDirs(card->folder + "rec");
    ASSERT_TRUE(WriteSparseRecording(card->folder + "rec/1.dat", c, &card->rec));
    ASSERT_GT(card->rec.size, 4400000000LL);
    IndexSparseRecording(b, 1, c, card->rec);
    SparseClip& n = card->nextClip;
    n = Clip(format, 2, 4, 20000, c.seconds);
    ASSERT_TRUE(WriteSparseRecording(card->folder + "rec/2.dat", n, &card->next));
    IndexSparseRecording(b, 2, n, card->next);
    b.Finish();
}

class SpotsPastFourGiB : public LargeRecordingWindow, public ::testing::WithParamInterface<int> {};

TEST_P(SpotsPastFourGiB, EveryRoadPlaysFromTheRowsOwnPlace) {
    BigCard card;
    ASSERT_NO_FATAL_FAILURE(MakeBigCard(dir.File("card"), GetParam(), &card));
    const SparseClip& c = card.clip;
    // The second and the first picture of each row that begins past 2 GiB.
    std::vector<int> rowSecond;
    for (int64_t at : kRowsAt) {
        const auto it = std::find(card.rec.secondAt.begin(), card.rec.secondAt.end(), at);
        ASSERT_NE(it, card.rec.secondAt.end()) << at;
        rowSecond.push_back(int(it - card.rec.secondAt.begin()));
        ASSERT_EQ(rowSecond.back() % c.rowSeconds, 0);
    }

    // Event Search: a double click on each row plays from its spot; the
    // last row played to the end of the recording, Play plays it again
    // from there.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysEvents(card.folder));
    ASSERT_TRUE(services.messages.empty());
    auto* rows = EventRows();
    for (size_t k = 0; k < kRowsAt.size(); ++k) {
        SCOPED_TRACE("event row at " + std::to_string(kRowsAt[k]));
        int row = -1;
        for (int i = 0; i < rows->GetCount() && row < 0; ++i) {
            rows->SetCurSel(i);
            const SdbRecord* spot = dlg->GetSelectEventSearchData();
            if (spot && spot->fileNumber == 1 && spot->spotTime == DbTime(c.start + rowSecond[k])) {
                row = i;
                EXPECT_EQ(spot->fileOffset, kRowsAt[k]);
            }
        }
        ASSERT_GE(row, 0);
        rows->SetCurSel(row);
        const Shown first{1, rowSecond[k] * kFps};
        size_t before = Drawn().size();
        dlg->OnEventResultDblClk();
        EXPECT_EQ(FirstDrawnAfter(before), first);
        if (k + 1 == kRowsAt.size()) {
            for (int i = 0; i < 3; ++i)
                Press(CPlaybackDlg::IDC_FAST_FORWARD);
            ASSERT_TRUE(RunClock([&] { return Paused() && Player().IsEndOfFile(); }, 40));
            EXPECT_EQ(Settled().picture, int(card.rec.pictureAt.size()) - 1 - (kFps * c.groupSeconds - 1));
            before = Drawn().size();
            Press(CPlaybackDlg::IDC_PLAY);
            EXPECT_EQ(FirstDrawnAfter(before), first) << "Play at the end";
        }
        Press(CPlaybackDlg::IDC_STOP);
    }

    // Time Search: a click three seconds into each row shows the key
    // picture at or after it (groups of 2 s: a second on) reading about that
    // second; Play goes on, Stop and Play open the row at its spot again.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysTimes(card.folder));
    ASSERT_EQ(Settled(), (Shown{1, 0}));
    const int64_t secondBytes = card.rec.secondAt[1] - card.rec.secondAt[0];
    for (size_t k = 0; k < kRowsAt.size(); ++k) {
        SCOPED_TRACE("timeline row at " + std::to_string(kRowsAt[k]));
        const int clicked = rowSecond[k] + 3;
        const size_t before = Drawn().size();
        ASSERT_NO_FATAL_FAILURE(ClickTimeline(c.start + clicked));
        ASSERT_TRUE(RunClock([&] { return Paused() && Drawn().size() > before; }));
        EXPECT_EQ(Settled(), (Shown{1, (clicked + 1) * kFps}));
        // The clicked second and the one after it, and a window either side.
        const int64_t read = LoaderBytes();
        EXPECT_LE(read, 2 * secondBytes + (int64_t(4) << 20))
            << "a click " << card.rec.secondAt[size_t(clicked)] << " bytes deep read " << read << " bytes";

        Press(CPlaybackDlg::IDC_PLAY);
        ASSERT_TRUE(RunClock([&] { return Drawn().size() >= before + 6; }, 40));
        Press(CPlaybackDlg::IDC_PAUSE);
        Settled();
        ASSERT_TRUE(DeliverPostedEvents());  // the timeline stands at the picture on screen
        Press(CPlaybackDlg::IDC_STOP);
        const size_t stopped = Drawn().size();
        Press(CPlaybackDlg::IDC_PLAY);
        EXPECT_EQ(FirstDrawnAfter(stopped), (Shown{1, rowSecond[k] * kFps})) << "Play after Stop";
        Press(CPlaybackDlg::IDC_PAUSE);
        Settled();
    }

    // On from the last row into the recording after it, then back in
    // reverse: the first recording's pictures from its last one, newest
    // first, read back from past 4.4 GB.
    Press(CPlaybackDlg::IDC_PLAY);
    for (int i = 0; i < 3; ++i)
        Press(CPlaybackDlg::IDC_FAST_FORWARD);
    ASSERT_TRUE(RunClock([&] { return Settled().recording == 2; }, 40));
    Press(CPlaybackDlg::IDC_PAUSE);
    Settled();
    const size_t back = Drawn().size();
    Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    const int last = int(card.rec.pictureAt.size()) - 1;
    ASSERT_TRUE(RunClock([&] {
        const std::vector<Shown> d = Drawn();
        return std::count_if(d.begin() + long(back), d.end(), [](const Shown& s) { return s.recording == 1; }) >= 30;
    }, 40));
    Press(CPlaybackDlg::IDC_PAUSE);
    Settled();
    std::vector<Shown> ofOne;
    const std::vector<Shown> d = Drawn();
    for (size_t i = back; i < d.size(); ++i)
        if (d[i].recording == 1)
            ofOne.push_back(d[i]);
    ASSERT_GE(ofOne.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(ofOne[i], (Shown{1, last - int(i)})) << i;
    EXPECT_TRUE(services.messages.empty());
}

// Reverse play moving on to a recording of a gigabyte before the one on
// screen: the step that opens it reads none of it (before, every header of
// it, under the panel's lock); reading it back from its end goes a piece a
// turn, so a Pause is taken at the next turn; then every picture of it is
// shown, newest first, down to its first.
TEST_P(SpotsPastFourGiB, ReverseIntoAGigabyteRecordingBeforeReadsItBackAPieceATurn) {
    const int format = GetParam();
    CardBuilder b(dir.File("card"), format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED);
    MakeDirs(b.Folder() + "rec");
    // 720p at 10 a second, 1.2 MB pictures.
    SparseClip one = Clip(format, 1, 84, 1200000);
    one.fps = 10;
    one.width = 1280;
    one.height = 720;
    SparseRecording recOne;
    ASSERT_TRUE(WriteSparseRecording(b.Folder() + "rec/1.dat", one, &recOne));
    ASSERT_GT(recOne.size, 1000000000);
    IndexSparseRecording(b, 1, one, recOne);
    SparseClip two = Clip(format, 2, 3, 50000, one.seconds);
    SparseRecording recTwo;
    ASSERT_TRUE(WriteSparseRecording(b.Folder() + "rec/2.dat", two, &recTwo));
    IndexSparseRecording(b, 2, two, recTwo);
    b.Finish();

    ASSERT_NO_FATAL_FAILURE(SearchTheDaysTimes(b.Folder()));
    // The second recording's first picture, paused.
    ASSERT_NO_FATAL_FAILURE(ClickTimeline(two.start));
    ASSERT_TRUE(RunClock([&] { return Paused() && Settled() == (Shown{2, 0}); }));

    // A step back there opens the recording before, at its end.
    const CSDCardLoader* second = dlg->PlaybackPanel()->Loader();
    Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
    ASSERT_TRUE(RunClock([&] {
        std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
        return Paused() && dlg->PlaybackPanel()->Loader() != second;
    }));
    const int64_t opened = LoaderBytes();
    // Its first frame, looked over to open it; nothing from its end yet.
    EXPECT_LE(opened, recOne.pictureAt[1] + (int64_t(1) << 20))
        << "opening the recording before read " << opened << " bytes";

    // Reverse play reads it back a piece a turn: a Pause between two turns
    // is taken at the next, which reads nothing.
    const size_t before = Drawn().size();
    Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    ASSERT_TRUE(RunClock([&] { return LoaderBytes() > opened + (int64_t(1) << 20); }, 1));
    int64_t paused;
    {
        std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
        paused = dlg->PlaybackPanel()->Loader()->BytesRead();
        Press(CPlaybackDlg::IDC_PAUSE);
    }
    PumpFor(100);
    EXPECT_EQ(LoaderBytes(), paused);

    // On again: every picture of it, from its last down to its first.
    Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    ASSERT_TRUE(RunClock([&] { return Paused() && Player().IsEndOfFile(); }, 150, 120000));
    const std::vector<Shown> d = Drawn();
    std::vector<Shown> got(d.begin() + long(before), d.end()), want;
    for (int p = int(recOne.pictureAt.size()) - 1; p >= 0; --p)
        want.push_back({1, p});
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Each byte of it about twice: once to find its frames reading back,
    // once for their pictures.
    EXPECT_LE(LoaderBytes(), 2 * recOne.size + recOne.size / 4);
    EXPECT_TRUE(services.messages.empty());
}

// A time spot whose stored offset is negative is no place in the
// recording (a position past 2 GiB written as a signed 32-bit number reads
// so, as does any damage): it opens the recording at its start, where a
// spot past the recording's end does too, so that every picture of the
// stretch is shown; a timeline click still finds the clicked time.
TEST_P(SpotsPastFourGiB, ASpotWithANegativeOffsetOpensTheRecordingAtItsStart) {
    const int format = GetParam();
    CardBuilder b(dir.File("card"), format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED);
    MakeDirs(b.Folder() + "rec");
    const SparseClip c = Clip(format, 1, 30, 20000);
    SparseRecording rec;
    ASSERT_TRUE(WriteSparseRecording(b.Folder() + "rec/1.dat", c, &rec));
    // Rows as cameras write them; the spots of the second row are negative.
    const bool sqlt = b.Layout() == DB_LAYOUT_SQLT3;
    for (int row = 0; row < 3; ++row) {
        PdbRow stretch;
        stretch.fileNumber = 1;
        stretch.dbIndex = 1000 + row;
        stretch.startTime = DbTime(c.start + row * 10);
        stretch.endTime = DbTime(c.start + row * 10 + 10);
        stretch.event = sqlt ? DbValue(0) : DbValue("TS");
        b.AddStretch(stretch);
        for (int sec = row * 10; sec < row * 10 + 10; ++sec) {
            SdbRow spot;
            spot.fileNumber = 1;
            spot.fileOffset = row != 1 ? rec.secondAt[size_t(sec)] : sec == 10 ? int64_t(-1294967296) : int64_t(-1);
            spot.dbIndex = stretch.dbIndex;
            spot.spotTime = DbTime(c.start + sec);
            spot.event = sqlt ? DbValue(static_cast<int>(EVENT_CR)) : DbValue("NORMAL");
            b.AddSpot(spot);
        }
    }
    b.Finish();

    // Event Search: the row's double click plays from the recording's start.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysEvents(b.Folder()));
    ASSERT_GE(SelectEventAt(c.start + 10), 0);
    EXPECT_EQ(dlg->GetSelectEventSearchData()->fileOffset, -1294967296);
    size_t before = Drawn().size();
    dlg->OnEventResultDblClk();
    EXPECT_EQ(FirstDrawnAfter(before), (Shown{1, 0}));
    Press(CPlaybackDlg::IDC_STOP);

    // Time Search: a click in that row shows the clicked second's key
    // picture; Stop and Play open the row's recording at its start.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysTimes(b.Folder()));
    before = Drawn().size();
    ASSERT_NO_FATAL_FAILURE(ClickTimeline(c.start + 14));
    ASSERT_TRUE(RunClock([&] { return Paused() && Drawn().size() > before; }));
    EXPECT_EQ(Settled(), (Shown{1, 14 * c.fps}));
    ASSERT_TRUE(DeliverPostedEvents());
    Press(CPlaybackDlg::IDC_STOP);
    before = Drawn().size();
    Press(CPlaybackDlg::IDC_PLAY);
    EXPECT_EQ(FirstDrawnAfter(before), (Shown{1, 0}));
    Press(CPlaybackDlg::IDC_PAUSE);
    Settled();
    EXPECT_TRUE(services.messages.empty());
}

// A run of 48 MB of junk (a failed erase block) right before an index
// row's spot: every road that opens the recording there shows the row's
// first picture reading a bounded piece of the run, not the whole run
// (counting the pictures of the second before the spot read it all back,
// twice over, in Play's first turn); the play list, which opens the
// recording at its start, is not held up by the run either.
TEST_P(SpotsPastFourGiB, EveryRoadPlaysFromASpotPastARunOfJunkReadingABoundedPiece) {
    const int format = GetParam();
    CardBuilder b(dir.File("card"), format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED);
    MakeDirs(b.Folder() + "rec");
    SparseClip c = Clip(format, 1, 30, 100000);
    c.junkBefore = 10;
    c.junkBytes = int64_t(48) << 20;
    SparseRecording rec;
    ASSERT_TRUE(WriteSparseRecording(b.Folder() + "rec/1.dat", c, &rec));
    IndexSparseRecording(b, 1, c, rec);
    b.Finish();
    const Shown row{1, c.junkBefore * kFps};
    const int64_t secondBytes = rec.secondAt[1] - rec.secondAt[0];
    // A piece of reading back, the second after the spot looked ahead over
    // to count its pictures, the pictures shown meanwhile and a window.
    const int64_t bound = CSDCardLoader::kBackStepPiece + 2 * secondBytes + (int64_t(2) << 20);
    // The first picture drawn from `before` on, and the bytes the loader
    // (opened for the road) had read by then.
    const auto firstShown = [&](size_t before, const char* road) {
        SCOPED_TRACE(road);
        EXPECT_TRUE(RunClock([&] { return Drawn().size() > before; }, 40));
        const int64_t read = LoaderBytes();
        EXPECT_LE(read, bound) << "the recording's first " << read << " bytes read";
        const std::vector<Shown> d = Drawn();
        return d.size() > before ? d[before] : Shown{0, -1};
    };

    // Event Search: the row's double click.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysEvents(b.Folder()));
    ASSERT_GE(SelectEventAt(c.start + c.junkBefore), 0);
    size_t before = Drawn().size();
    dlg->OnEventResultDblClk();
    EXPECT_EQ(firstShown(before, "an event's double click"), row);
    Press(CPlaybackDlg::IDC_STOP);

    // Time Search: a click at the row's second shows its key picture; Play
    // goes on from it; Stop and Play open the row at its spot again.
    ASSERT_NO_FATAL_FAILURE(SearchTheDaysTimes(b.Folder()));
    before = Drawn().size();
    ASSERT_NO_FATAL_FAILURE(ClickTimeline(c.start + c.junkBefore));
    EXPECT_EQ(firstShown(before, "a timeline click"), row);
    ASSERT_TRUE(RunClock([&] { return Paused(); }));
    Settled();
    before = Drawn().size();
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_TRUE(RunClock([&] { return Drawn().size() >= before + 3; }, 40));
    EXPECT_EQ(Drawn()[before], (Shown{1, row.picture + 1})) << "Play after a click";
    EXPECT_LE(LoaderBytes(), bound + 3 * secondBytes) << "Play after a click";
    Press(CPlaybackDlg::IDC_PAUSE);
    Settled();
    ASSERT_TRUE(DeliverPostedEvents());
    Press(CPlaybackDlg::IDC_STOP);
    before = Drawn().size();
    Press(CPlaybackDlg::IDC_PLAY);
    EXPECT_EQ(firstShown(before, "Play after Stop"), row);
    Press(CPlaybackDlg::IDC_STOP);

    // The play list: from the recording's start.
    dlg->SwitchTab(VIEW_PLAYLIST);
    dlg->OnDropFiles({b.Folder() + "rec/1.dat"});
    qobject_cast<CBitmapListBox*>(dlg->Control(D::IDC_PLAYLIST))->SetCurSel(0);
    before = Drawn().size();
    dlg->OnPlayListDblClk();
    EXPECT_EQ(firstShown(before, "the play list"), (Shown{1, 0}));
    Press(CPlaybackDlg::IDC_STOP);
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SpotsPastFourGiB, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300"; });

}  // namespace
