// The main window's two searches on a card of a camera that records on
// motion: a month of 100,000 event rows, 20,000 of them on one day. Picking
// that day fills the timeline (and opens the earliest recording, paused);
// an event search over the month fills the result list. Each is timed
// beside the bare database query of the same rows (plain SQLite, every
// column read into memory) in the same run.
#include <QApplication>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "SqliteRows.h"
#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;

namespace {

using bench::PlainRow;
using bench::StepAll;

// The picked day, with a 1-based month; the card builder's times take tm-style fields instead
// (year minus 1900, month minus 1), as the two FieldsToLocalSeconds calls below show.
constexpr int kYear = 2024, kMonth = 3, kDay = 5;
constexpr int kMonthRows = 100000;
// The first kDayRows starts fall on the picked day and the other 80,000 fall elsewhere in the
// month, so the day holds exactly this many generated rows.
constexpr int kDayRows = 20000;

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);

    // The card: 20,000 stretches of motion on the day, 80,000 over the
    // rest of the month, starts at random seconds, 1 to 40 seconds long; the
    // earliest stretch of the day is a real recording.
    TempDir dir;
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    std::mt19937 rng(4242);
    std::vector<PdbRow> rows;
    rows.reserve(kMonthRows);
    const LocalSeconds monthStart = FieldsToLocalSeconds(kYear - 1900, kMonth - 1, 1, 0, 0, 0);
    const LocalSeconds dayStart = FieldsToLocalSeconds(kYear - 1900, kMonth - 1, kDay, 0, 0, 0);
    std::vector<LocalSeconds> starts;
    for (int i = 0; i < kMonthRows; ++i) {
        LocalSeconds s;
        if (i < kDayRows) {
            // Starts run from 60 s to 86,339 s after midnight, and a length of at most 40 s keeps
            // every end inside the day.
            s = dayStart + 60 + static_cast<LocalSeconds>(rng() % (86400 - 120));
        } else {
            // Draws again while the start lands on the picked day, so no extra rows leak onto it.
            // The offset stays below 31 * 86400 - 60, so starts stay inside March.
            do
                s = monthStart + static_cast<LocalSeconds>(rng() % (31 * 86400 - 60));
            while (s >= dayStart && s < dayStart + 86400);
        }
        starts.push_back(s);
    }
    // Sorting before numbering makes the file numbers and dbindex values rise with start time.
    std::sort(starts.begin(), starts.end());  // a camera writes them in order
    for (size_t i = 0; i < starts.size(); ++i) {
        PdbRow r;
        // Numbering from 100 keeps these rows apart from the clip's file number 1.
        r.fileNumber = 100 + static_cast<int>(i);
        r.dbIndex = 100 + static_cast<int>(i);
        r.startTime = DbTime(starts[i]);
        r.endTime = DbTime(starts[i] + 1 + static_cast<LocalSeconds>(rng() % 40));
        r.event = DbValue(static_cast<int>(EVENT_MD));
        rows.push_back(std::move(r));
    }
    b.AddStretches(rows);
    ClipSpec clip;
    // This start is 30 s after midnight, ahead of every generated start (60 s at least). Its row
    // is the one extra counted in both checks below.
    clip.start = dayStart + 30;  // the earliest of the day
    clip.seconds = 2;
    clip.fps = 2;
    const DbValue motion(static_cast<int>(EVENT_MD));
    // The clip carries the motion event too, so the event search also finds it: 100,001 rows in
    // all.
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip, "rec", &motion);
    b.Finish();

    FakeMainWindowServices services;
    services.now = dayStart + 3600;
    services.folder = b.Folder();
    FakeMediaApi media;
    CLumivoDlg dlg(&services, &media);
    dlg.OnInitDialog();
    dlg.SwitchTab(VIEW_TIME_SEARCH);
    dlg.OnPathSearch();
    // Loading the card must raise exactly one message, captioned "Success".
    if (services.messages.size() != 1 || services.messages[0].caption != "Success") {
        std::fprintf(stderr, "the card did not load\n");
        return 1;
    }
    // The later checks require no new message, so this one is dropped first.
    services.messages.clear();

    // The reference's own read-only connection.
    sqlite3* db = nullptr;
    // The reference gets its own read-only connection and prepared statements, apart from the
    // manager's.
    if (sqlite3_open_v2(b.PdbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* dayQuery = nullptr;
    sqlite3_stmt* eventQuery = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM pdb_0002_000 where stime >= ?1 AND stime < ?2", -1, &dayQuery, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM pdb_0002_000 where event = ?1 AND stime >= ?2 AND stime < ?3", -1,
                       &eventQuery, nullptr);
    // The day's upper bound is written as hour 24 of the same day. The bounds are compared as text
    // against stime.
    const std::string dayFrom = DbTime(kYear, kMonth, kDay), dayTo = DbTime(kYear, kMonth, kDay, 24, 0, 0);
    sqlite3_bind_text(dayQuery, 1, dayFrom.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(dayQuery, 2, dayTo.c_str(), -1, SQLITE_TRANSIENT);
    // kMonth + 1 gives the first of April as the exclusive upper bound.
    const std::string monthFrom = DbTime(kYear, kMonth, 1), monthTo = DbTime(kYear, kMonth + 1, 1);
    sqlite3_bind_int(eventQuery, 1, EVENT_MD);
    sqlite3_bind_text(eventQuery, 2, monthFrom.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(eventQuery, 3, monthTo.c_str(), -1, SQLITE_TRANSIENT);

    std::vector<PlainRow> plain;
    bench::PrintHeader("searches on a month of 100,000 event rows, 20,000 on the picked day");

    // Picking the day: the calendar's pick, then "Time Search Result".
    CCalendarCtrl* cal = dlg.Calendar();
    // Clicks the centre of the calendar cell that shows the picked date.
    for (int i = 0; i < CCalendarCtrl::kCells; ++i)
        if (cal->m_cells[i].date == QDate(kYear, kMonth, kDay)) {
            const QPoint c = cal->CellRect(i, false).center();
            cal->OnLButtonDown(c.x(), c.y(), false, false);
        }
    size_t segments = 0;
    const auto pickDay = [&] {
        // Each timed run starts from an empty timeline, so the nine repetitions do not pile their
        // segments onto each other.
        dlg.Timeline()->ClearSegments();
        dlg.OnTimeSearch();
        segments = dlg.Timeline()->AllSegments(0).size();
    };
    double ours, ref;
    size_t dayRows = 0;
    // Nine runs of each side; MedianSeconds writes the medians to ours and ref, and dayRows keeps
    // StepAll's count.
    bench::MedianSeconds(pickDay, [&] { dayRows = StepAll(dayQuery, plain); }, 9, &ours, &ref);
    // Expects 20,001 rows: the generated ones plus the clip. It also needs as many timeline
    // segments, no message, and the earliest recording opened and paused.
    if (segments != dayRows || dayRows != size_t(kDayRows) + 1 || !services.messages.empty() ||
        dlg.PlaybackPanel()->Player()->GetPlayState() != PLAY_STATE_PAUSE) {
        std::fprintf(stderr, "day: %zu segments, %zu rows, %zu messages\n", segments, dayRows, services.messages.size());
        for (const auto& m : services.messages)
            std::fprintf(stderr, "  %s\n", m.text.toUtf8().constData());
        return 1;
    }
    bench::PrintRatioLine("pick a day: timeline filled", ours, ref);
    // Setting SEARCH_FILL_PARTS times the manager's two queries alone, each beside the same
    // reference statement.
    if (std::getenv("SEARCH_FILL_PARTS")) {
        CSQLiteManager* m = CSQLiteManager::GetInstance();
        bench::MedianSeconds([&] { m->QueryPdbDay(kYear, kMonth, kDay); }, [&] { StepAll(dayQuery, plain); }, 9, &ours, &ref);
        bench::PrintRatioLine("  (the manager's day query alone)", ours, ref);
        bench::MedianSeconds([&] { m->QueryPdbByEvent(EVENT_MD, monthFrom.c_str(), monthTo.c_str()); }, [&] { StepAll(eventQuery, plain); }, 9, &ours, &ref);
        bench::PrintRatioLine("  (the manager's event query alone)", ours, ref);
        // Leaves the day's query as the manager's last one before the event search, as it was
        // without the breakdown.
        m->QueryPdbDay(kYear, kMonth, kDay);
    }

    // The event search over the month.
    dlg.SwitchTab(VIEW_EVENT_SEARCH);
    // Sets the five selectors that start at `base`. The year maps to index year - 1980 (2024 gives
    // 44), month and day go in as given, and hour and minute are shifted up by one (0 gives 1).
    const auto set = [&](int base, int year, int month, int day, int hour, int minute) {
        dlg.Control(base)->setProperty("currentIndex", year - 1980);
        dlg.Control(base + 1)->setProperty("currentIndex", month);
        dlg.Control(base + 2)->setProperty("currentIndex", day);
        dlg.Control(base + 3)->setProperty("currentIndex", hour + 1);
        dlg.Control(base + 4)->setProperty("currentIndex", minute + 1);
    };
    set(CLumivoDlg::IDC_FROM_YEAR, kYear, kMonth, 1, 0, 0);
    set(CLumivoDlg::IDC_TO_YEAR, kYear, kMonth + 1, 1, 0, 0);
    dlg.Control(CLumivoDlg::IDC_EVENT_KIND)->setProperty("currentIndex", 2);  // motion
    auto* list = qobject_cast<CMultiLineListBox*>(dlg.Control(CLumivoDlg::IDC_EVENT_RESULTS));
    size_t eventRows = 0;
    bench::MedianSeconds([&] { dlg.OnEventSearch(); }, [&] { eventRows = StepAll(eventQuery, plain); }, 9, &ours,
                         &ref);
    // The list must show one line per reference row, and the month must give 100,001: every
    // generated row plus the clip.
    if (list->GetCount() != static_cast<int>(eventRows) || eventRows != size_t(kMonthRows) + 1 ||
        !services.messages.empty()) {
        std::fprintf(stderr, "events: %d rows listed, %zu found\n", list->GetCount(), eventRows);
        return 1;
    }
    bench::PrintRatioLine("event search: result list filled", ours, ref);

    // Both statements are finalized before their connection closes.
    sqlite3_finalize(dayQuery);
    sqlite3_finalize(eventQuery);
    sqlite3_close(db);
    dlg.OnClose();
    return 0;
}
