// The main window's event search and time search: the date selectors'
// commands, the queries of the index database, the result list, the
// timeline's stretches and the places to play from.
#include <climits>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "app/LumivoDlg.h"
#include "app/LumivoDlgIds.h"
#include "app/MainWindowServices.h"
#include "playback/PlaybackDlg.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "ui/controls/BitComboBox.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/SimpleButton.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TrackBar.h"

namespace {

// Codes searched in the SQLT_3 layout, in the order of the kind list.
constexpr int kEventCodes[] = {0, EVENT_TR, EVENT_MD, EVENT_IV, EVENT_FD, EVENT_AD, EVENT_NT};

constexpr COLORREF kResultText = 0xFFFFFF;
constexpr COLORREF kResultBack = 0x535353;
constexpr int kResultRowHeight = 44;

// Earliest time a row may carry: the day after the epoch, so that no time
// near 0 ("no time") reaches the timeline or the list.
constexpr LocalSeconds kEarliestRowTime = 86400;

// A stored time as the result list takes it: -1 for a text that does not
// read or a time before 1970-01-02.
LocalSeconds ListTime(const std::string& text) {
    const LocalSeconds t = ParseDbTime(text.c_str());
    return t < kEarliestRowTime ? -1 : t;
}

// A stored time as the timeline takes it: also -1 past its 32-bit seconds.
LocalSeconds RowTime(const std::string& text) {
    const LocalSeconds t = ListTime(text);
    return t > INT_MAX ? -1 : t;
}

// "%4d-%02d-%02d %02d:%02d:%02d" of a time, appended.
void AppendRowTime(QString& out, LocalSeconds t) {
    std::tm c{};
    SecondsToCalendar(t, &c);
    const auto two = [&out](int v) {
        out += QLatin1Char(char('0' + v / 10 % 10));
        out += QLatin1Char(char('0' + v % 10));
    };
    const int year = c.tm_year + 1900;
    if (year < 1000 || year > 9999) {
        out += QString::asprintf("%4d", year);
    } else {
        two(year / 100);
        two(year % 100);
    }
    out += QLatin1Char('-');
    two(c.tm_mon + 1);
    out += QLatin1Char('-');
    two(c.tm_mday);
    out += QLatin1Char(' ');
    two(c.tm_hour);
    out += QLatin1Char(':');
    two(c.tm_min);
    out += QLatin1Char(':');
    two(c.tm_sec);
}

int DaysInMonth(int year, int month) {
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default: return 0;
    }
}

// Of candidates with time s, the one a time t plays from: s equal to t (the
// last such one) wins, else the smallest positive t - s (the first of equal
// ones). Feed every candidate, then read `best` (-1: none).
struct LatestNotAfter {
    LocalSeconds t;
    int best = -1;
    bool exact = false;
    LocalSeconds gap = 0;
    void Offer(int index, LocalSeconds s) {
        if (s < 0)
            return;  // a time that does not read never matches
        if (s == t) {
            best = index;
            exact = true;
        } else if (!exact && s < t && (best < 0 || t - s < gap)) {
            best = index;
            gap = t - s;
        }
    }
};

}  // namespace

// The rows of an event search: each stretch's times and the index of its
// record; a row's text is made when the list draws it or hands it out.
class EventResultRows : public CMultiLineListBox::ItemSource {
public:
    struct Row {
        LocalSeconds start;
        LocalSeconds end;
        int record;
    };
    std::vector<Row> rows;

    int Count() const override { return static_cast<int>(rows.size()); }
    void MakeItem(int row, CMultiLineListBox::Item& item) const override {
        const Row& r = rows[size_t(row)];
        item.text1.reserve(39);
        AppendRowTime(item.text1, r.start);
        item.text1 += QLatin1Char('\n');
        AppendRowTime(item.text1, r.end);
        item.textColour = kResultText;
        item.backColour = kResultBack;
        item.record = r.record;
        item.height = kResultRowHeight;
    }
};

// ------------------------------------------------------------ event search

void CLumivoDlg::RefillDaySelector(int dayId, int year, int month) {
    const int days = DaysInMonth(year, month);
    if (days == 0)
        return;  // the caption: the list stays
    CBitComboBox* c = Combo(dayId);
    const int have = c->count() - 1;  // entries after the caption
    for (int d = have + 1; d <= days; ++d)
        c->AddString(QString::number(d));
    for (int d = have; d > days; --d)
        c->removeItem(d);
}

void CLumivoDlg::OnFromDayDropDown() {
    RefillDaySelector(IDC_FROM_DAY, Combo(IDC_FROM_YEAR)->currentIndex() + kFirstYear,
                      Combo(IDC_FROM_MONTH)->currentIndex());
}

void CLumivoDlg::OnToDayDropDown() {
    RefillDaySelector(IDC_TO_DAY, Combo(IDC_TO_YEAR)->currentIndex() + kFirstYear,
                      Combo(IDC_TO_MONTH)->currentIndex());
}

void CLumivoDlg::SelectToday(int yearId, int hour, int minute) {
    std::tm now{};
    SecondsToCalendar(m_pServices->Now(), &now);
    const int year = now.tm_year + 1900, month = now.tm_mon + 1;
    // A day list cut short for another month gets today's days back.
    RefillDaySelector(yearId + 2, year, month);
    const int index[5] = {year - kFirstYear, month, now.tm_mday, hour + 1, minute + 1};
    for (int i = 0; i < 5; ++i) {
        CBitComboBox* c = Combo(yearId + i);
        c->SetCurSel(index[i] >= 0 && index[i] < c->count() ? index[i] : -1);
        c->update();
    }
}

void CLumivoDlg::OnFromToday() {
    SelectToday(IDC_FROM_YEAR, 0, 0);
}

void CLumivoDlg::OnToToday() {
    SelectToday(IDC_TO_YEAR, 23, 59);
}

void CLumivoDlg::ReportSkippedRows() {
    m_pServices->ShowMessage(this, QStringLiteral("Date input is invalid"), lumivo::LoadUiString(IDS_ERROR));
}

void CLumivoDlg::OnEventSearch() {
    m_listEvents->ResetContent();
    const int kind = Combo(IDC_EVENT_KIND)->currentIndex();
    const int code = kind >= 0 && kind < int(std::size(kEventCodes)) ? kEventCodes[kind] : kEventCodes[0];

    // The selectors as database time texts and as times.
    const auto field = [this](int base, int offset) { return SelectorValue(base + offset); };
    char from[40], to[40];
    std::snprintf(from, sizeof from, "%04d-%02d-%02d %02d:%02d:00", field(IDC_FROM_YEAR, 0) - 1900,
                  field(IDC_FROM_YEAR, 1) - 1, field(IDC_FROM_YEAR, 2), field(IDC_FROM_YEAR, 3),
                  field(IDC_FROM_YEAR, 4));
    std::snprintf(to, sizeof to, "%04d-%02d-%02d %02d:%02d:00", field(IDC_TO_YEAR, 0) - 1900,
                  field(IDC_TO_YEAR, 1) - 1, field(IDC_TO_YEAR, 2), field(IDC_TO_YEAR, 3), field(IDC_TO_YEAR, 4));
    const LocalSeconds tFrom = FieldsToLocalSeconds(field(IDC_FROM_YEAR, 0) - 1900, field(IDC_FROM_YEAR, 1) - 1,
                                                    field(IDC_FROM_YEAR, 2), field(IDC_FROM_YEAR, 3),
                                                    field(IDC_FROM_YEAR, 4), 0);
    const LocalSeconds tTo = FieldsToLocalSeconds(field(IDC_TO_YEAR, 0) - 1900, field(IDC_TO_YEAR, 1) - 1,
                                                  field(IDC_TO_YEAR, 2), field(IDC_TO_YEAR, 3),
                                                  field(IDC_TO_YEAR, 4), 0);
    if (tTo < tFrom) {
        ShowMessage(IDS_DATE_RANGE, IDS_ERROR);
        return;
    }

    CSQLiteManager* db = CSQLiteManager::GetInstance();
    bool queried = true, read = true;
    if (m_nDbLayout == DB_LAYOUT_NUMBERED)
        read = db->QueryPdbEventTS(from, to);
    else if (m_nDbLayout == DB_LAYOUT_SQLT3)
        read = db->QueryPdbByEvent(code, from, to);
    else
        queried = false;  // no card loaded: an earlier list is no answer
    if (queried)
        m_bHavePdbRows.store(!db->m_vecPdb.empty());
    if (!read) {
        // Not "nothing found": the card's index does not read.
        ShowMessage(IDS_WRONG_PATH, IDS_ERROR);
        return;
    }
    if (!queried || db->m_vecPdb.empty()) {
        ShowMessage(IDS_NO_EVENT_RESULT, IDS_ERROR);
        return;
    }

    // The rows' times and records first; the list takes them in one step
    // and makes a row's text only when it shows the row. The list let go of
    // the last search's rows above, so their storage is used again.
    if (!m_eventRows || m_eventRows.use_count() > 1)
        m_eventRows = std::make_shared<EventResultRows>();
    std::vector<EventResultRows::Row>& rows = m_eventRows->rows;
    rows.clear();
    bool skipped = false;
    for (size_t i = 0; i < db->m_vecPdb.size(); ++i) {
        const PdbRecord* r = db->m_vecPdb[i];
        const LocalSeconds s = ListTime(r->startTime), e = ListTime(r->endTime);
        if (s < 0 || e < 0) {
            skipped = true;
            continue;
        }
        if (s == e)
            continue;  // a stretch of no length
        rows.push_back({s, e, static_cast<int>(i)});
    }
    m_listEvents->SetSource(m_eventRows);
    Place(IDC_EVENT_RESULTS, 23, 419, 255, 258);
    m_listEvents->show();
    m_listEvents->update();
    if (skipped)
        ReportSkippedRows();
}

const SdbRecord* CLumivoDlg::GetSelectEventSearchData() {
    const CMultiLineListBox::Item* item = m_listEvents->GetItem(m_listEvents->GetCurSel());
    if (item == nullptr)
        return nullptr;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    if (item->record < 0 || item->record >= static_cast<int>(db->m_vecPdb.size()))
        return nullptr;
    if (!QuerySpots(db->m_vecPdb[size_t(item->record)], m_nDbLayout))
        return nullptr;
    return db->m_vecSdb.empty() ? nullptr : db->m_vecSdb.front();
}

bool CLumivoDlg::QuerySpots(const PdbRecord* record, int layout) {
    m_bSpotsUnreadable = !CSQLiteManager::GetInstance()->QuerySdb(record, layout);
    return !m_bSpotsUnreadable;
}

QString CLumivoDlg::PanelMessageText(const QString& text) {
    if (std::exchange(m_bSpotsUnreadable, false) && text == lumivo::LoadUiString(IDS_NO_DATA))
        return lumivo::LoadUiString(IDS_WRONG_PATH);
    return text;
}

// ------------------------------------------------------------- time search

BOOL CLumivoDlg::CheckSearchReady() {
    if (!m_pCalendar->IsSelectedDayMarked()) {
        ShowMessage(IDS_NO_TIME_RESULT, IDS_ERROR);
        return FALSE;
    }
    return TRUE;
}

void CLumivoDlg::OnTimeSearch() {
    if (!CheckSearchReady())
        return;
    const QDate date = m_pCalendar->GetSelectedDate();
    const bool ok = date.isValid();
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    const bool read = db->QueryPdbDay(ok ? date.year() : -1, ok ? date.month() : -1, ok ? date.day() : -1);
    m_bHavePdbRows.store(!db->m_vecPdb.empty());
    if (!read) {
        ShowMessage(IDS_WRONG_PATH, IDS_ERROR);
        return;
    }
    if (db->m_vecPdb.empty()) {
        ShowMessage(IDS_NO_TIME_RESULT, IDS_ERROR);
        return;
    }
    // Segments of an earlier search stay: the timeline gathers the days.
    LocalSeconds first = -1;
    bool skipped = false;
    for (const PdbRecord* r : db->m_vecPdb) {
        const LocalSeconds s = RowTime(r->startTime), e = RowTime(r->endTime);
        if (s < 0 || e < s) {
            skipped = true;
            continue;
        }
        m_timeline->AddSegment(static_cast<int>(s), static_cast<int>(e));
        if (first < 0 || s < first)
            first = s;
    }
    if (skipped)
        ReportSkippedRows();
    if (first < 0)
        return;  // nothing that reads: nowhere to go
    m_timeline->SetPosition(first, FALSE);
    m_timeline->UpdateRowRanges();
    m_btnPgDn->m_pTimeline = m_timeline;
    m_btnPgUp->m_pTimeline = m_timeline;
    m_dlgPlayback->OnPause();
    m_dlgPlayback->OnPlayUsingTimelineSeekbar(first);
}

// Timeline zoom buttons (1021, 1022, 1023); before a time search there is
// no day to zoom into.
void CLumivoDlg::OnZoomIn() {
    if (!m_timeline->HasSegments())
        return;
    m_timeline->ZoomIn();
    m_timeline->update();
}

void CLumivoDlg::OnZoomOut() {
    if (!m_timeline->HasSegments())
        return;
    m_timeline->ZoomOut();
}

void CLumivoDlg::OnZoomReset() {
    if (!m_timeline->HasSegments())
        return;
    m_timeline->ShowWholeDay();
}

// Calendar year and month selectors (1071, 1072).
void CLumivoDlg::OnCalendarSelChange() {
    SyncCalendarToSelectors();
    MarkCalendarDays();
}

// Timeline back to the widest zoom, thumbs at its selection, no stretches.
void CLumivoDlg::ResetTimeline() {
    m_timeline->m_nZoom = 1;
    m_timeline->ZoomOut();
    m_trackBar->SyncThumbsToTimeline();
    m_timeline->ClearSegments();
    m_timeline->update();
}

const SdbRecord* CLumivoDlg::GetTimelineSearchData() {
    const LocalSeconds t = m_timeline->m_tPosition;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    const PdbRecord* nearest = nullptr;
    LocalSeconds best = 0;
    for (const PdbRecord* r : db->m_vecPdb) {
        const LocalSeconds s = RowTime(r->startTime);
        if (s < 0)
            continue;
        const LocalSeconds d = s > t ? s - t : t - s;
        if (nearest == nullptr || d < best) {
            nearest = r;
            best = d;
        }
    }
    if (nearest == nullptr)
        return nullptr;
    if (!QuerySpots(nearest, m_nDbLayout))
        return nullptr;
    return db->m_vecSdb.empty() ? nullptr : db->m_vecSdb.front();
}

const SdbRecord* CLumivoDlg::GetSelectTimeSearchData(LocalSeconds t) {
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    LatestNotAfter pick{t};
    for (size_t i = 0; i < db->m_vecPdb.size(); ++i)
        pick.Offer(static_cast<int>(i), RowTime(db->m_vecPdb[i]->startTime));
    if (pick.best < 0)
        return nullptr;
    if (!QuerySpots(db->m_vecPdb[size_t(pick.best)], m_card.CheckDatabaseLayout()))
        return nullptr;
    LatestNotAfter spot{t};
    for (size_t i = 0; i < db->m_vecSdb.size(); ++i)
        spot.Offer(static_cast<int>(i), RowTime(db->m_vecSdb[i]->spotTime));
    return spot.best < 0 ? nullptr : db->m_vecSdb[size_t(spot.best)];
}

// Called on the GUI thread with the playback thread's latest frame time (the
// panel posts and coalesces it).
void CLumivoDlg::UpdateTimelinePosition(int time) {
    if (m_nViewMode.load() != VIEW_TIME_SEARCH)
        return;
    m_timeline->FollowPlaybackTime(time);
}

void CLumivoDlg::JumpToSegment(int time, int fromTime) {
    OnPlayUsingTimelineSeekbar(m_timeline->SeekTarget(time, fromTime));
}

// The timeline's click and "PgUp": play from the time.
void CLumivoDlg::OnPlayUsingTimelineSeekbar(LocalSeconds time) {
    if (m_dlgPlayback)
        m_dlgPlayback->OnPlayUsingTimelineSeekbar(time);
}

void CLumivoDlg::ShowTimelineMessage(const QString& text, const QString& caption) {
    m_pServices->ShowMessage(this, text, caption);
}
