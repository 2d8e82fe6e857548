// The main window's panels, play list, date selectors and card loading.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/LumivoDlg.h"
#include "app/LumivoDlgIds.h"
#include "app/MainWindowServices.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/Debug.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "ui/controls/BitComboBox.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PathBackground.h"
#include "ui/controls/PngButton.h"
#include "ui/controls/SimpleButton.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The year selectors hold this many years from kFirstYear on, 1980 through 2029, with no caption
// row, so a year's index is its value minus 1980.
constexpr int kYears = 50;

}  // namespace

// ------------------------------------------------------------- panels

void CLumivoDlg::FillVideoBlack() {
    // Before the playback panel exists there is no engine to clear.
    if (m_dlgPlayback == nullptr)
        return;
    if (CLumivo* player = m_dlgPlayback->Player())
        player->ClearVideo();  // under the engine's lock, when it has a media object
}

// Opening the panel already open does nothing, except on the first call, when m_nLastTab still
// holds 3. Whatever mode is asked for, a playing or paused recording is stopped and the video
// turned black before the mode is checked; a mode outside the three panels returns there with the
// visible controls left as they were.
void CLumivoDlg::SwitchTab(int mode) {
    if (m_nLastTab != 3 && m_nLastTab == mode)
        return;
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    if (player) {
        const int state = player->GetPlayState();
        if (state != PLAY_STATE_STOP && state != PLAY_STATE_IDLE)
            m_dlgPlayback->OnStop();
    }
    FillVideoBlack();

    const bool play = mode == VIEW_PLAYLIST;
    const bool event = mode == VIEW_EVENT_SEARCH;
    const bool time = mode == VIEW_TIME_SEARCH;
    if (mode < VIEW_PLAYLIST || mode > VIEW_TIME_SEARCH)
        return;
    m_nLastTab = mode;
    // Each opening of Event Search starts from the first event kind and an empty result list; each
    // opening of Time Search starts from a reset timeline.
    if (event) {
        Combo(IDC_EVENT_KIND)->SetCurSel(0);
        m_listEvents->ResetContent();
    }
    if (time)
        ResetTimeline();

    if (m_dlgPlayback) {
        for (int id : {CPlaybackDlg::IDC_PREVIOUS_RECORDING, CPlaybackDlg::IDC_NEXT_RECORDING})
            if (CPngButton* b = m_dlgPlayback->Button(id))
                b->setVisible(play);
    }
    m_listPlay->setVisible(play);

    Control(IDC_FROM_LABEL)->setVisible(event);
    Control(IDC_TO_LABEL)->setVisible(event);
    ShowEventSelectors(event);
    // The result list is shown only when it has rows, which is never right after opening Event
    // Search because the list was just emptied.
    if (event && m_listEvents->GetCount() > 0) {
        Place(IDC_EVENT_RESULTS, 23, 419, 255, 258);
        m_listEvents->show();
    } else {
        m_listEvents->hide();
    }
    if (event)
        Place(IDC_EVENT_SEARCH, 23, 366, 255, 43);
    Control(IDC_EVENT_SEARCH)->setVisible(event);
    if (event)
        Place(IDC_PATH_SEARCH2, 255, 182, 28, 23);
    Control(IDC_PATH_SEARCH2)->setVisible(event);

    // The path text is shared by both search panels and sits 28 pixels lower in Event Search.
    if (event)
        Place(IDC_PATH_TEXT, 23, 182, 255, 23);
    else if (time)
        Place(IDC_PATH_TEXT, 23, 154, 255, 23);
    Control(IDC_PATH_TEXT)->setVisible(event || time);

    if (time) {
        Place(IDC_PATH_SEARCH, 255, 154, 28, 23);
        Place(IDC_CALENDAR, 50, 245, 200, 156);
        Place(IDC_CAL_YEAR, 79, 194, 83, 23);
        Place(IDC_CAL_MONTH, 167, 194, 56, 23);
        Place(IDC_TIME_SEARCH, 23, 420, 255, 43);
    }
    for (int id : {IDC_PATH_SEARCH, IDC_CALENDAR, IDC_CAL_YEAR, IDC_CAL_MONTH, IDC_TIME_SEARCH, IDC_TIMELINE,
                   IDC_TRACKBAR, IDC_ZOOM_IN, IDC_ZOOM_OUT, IDC_ZOOM_RESET})
        Control(id)->setVisible(time);
    Control(IDC_PLAYLIST_OPEN_PATH)->hide();

    // Every tab caption is rewritten: the open panel gets the down triangle, the other two the up
    // triangle.
    const QString open = QStringLiteral("   \u25BC "), closed = QStringLiteral("   \u25B2 ");
    SetButtonText(IDC_TAB_PLAYLIST, (play ? open : closed) + QStringLiteral("Play List"));
    SetButtonText(IDC_TAB_TIME, (time ? open : closed) + QStringLiteral("Time Search"));
    SetButtonText(IDC_TAB_EVENT, (event ? open : closed) + QStringLiteral("Event Search"));

    // The calendar follows the calendar year and month selectors, and its days are marked again
    // from the index.
    if (time) {
        SyncCalendarToSelectors();
        MarkCalendarDays();
    }

    // The view mode is stored only after the controls are laid out, so a reader of ViewMode on
    // another thread does not see the new mode while the old panel's controls are still shown.
    m_nViewMode.store(mode);
    PlaceCaptions();
    if (player)
        player->LayoutVideoWindow();
    update();
    Control(IDC_PLAYLIST_OPEN_PATH)->update();
}

// ----------------------------------------------------------- play list

void CLumivoDlg::OnDropFiles(const std::vector<std::string>& paths) {
    // The ".dat" test matches anywhere in the path, not only at its end, so a folder name
    // containing it also passes; the regular-file test that follows rejects what is not a file.
    for (const std::string& path : paths) {
        if (path.find(".dat") == std::string::npos)
            continue;
        // Folders, devices and missing paths are not recordings.
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so an unreadable
        // path is skipped.
        if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
            continue;
        const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        // The shown text comes from decoding the path as UTF-8, while the row's UserRole data
        // keeps the original bytes for opening the file.
        m_listPlay->AddString(name);
        // The row keeps the path's own bytes.
        m_listPlay->item(m_listPlay->count() - 1)
            ->setData(Qt::UserRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    }
    UpdatePlayListExtent();
}

// Ten pixels a character of the longest row, so that every row's end can be
// scrolled to, whatever order the names came in.
void CLumivoDlg::UpdatePlayListExtent() {
    // Counts characters of each row's text, e.g. a longest row of 37 characters gives an extent of
    // 370 pixels; an empty list gives 0.
    int widest = 0;
    for (int row = 0; row < m_listPlay->count(); ++row)
        widest = std::max(widest, static_cast<int>(m_listPlay->item(row)->text().size()));
    // The list is told only when the extent changes.
    if (10 * widest == m_nHorizontalExtent)
        return;
    m_nHorizontalExtent = 10 * widest;
    m_listPlay->SetHorizontalExtent(m_nHorizontalExtent);
}

// A drag enters across the window's edge, away from the list: any drag that
// carries local files is taken in, and each move decides by where it is.
void CLumivoDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts when at least one URL is a local file; URLs of other kinds in the same drag are
    // dropped later in dropEvent.
    bool files = false;
    for (const QUrl& url : event->mimeData()->urls())
        files = files || url.isLocalFile();
    if (files)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CLumivoDlg::dragMoveEvent(QDragMoveEvent* event) {
    const QRect list = m_listPlay->geometry();
    if (m_listPlay->isVisible() && list.contains(event->position().toPoint())) {
        event->acceptProposedAction();
        // Accepting with the list's rectangle lets Qt treat further moves inside the list as
        // accepted without asking again.
        event->accept(list);
    } else {
        event->ignore();
    }
}

void CLumivoDlg::dropEvent(QDropEvent* event) {
    // A drop outside the visible list, e.g. while another panel is open, is refused as
    // dragMoveEvent refused it.
    if (!m_listPlay->isVisible() || !m_listPlay->geometry().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    std::vector<std::string> paths;
    // Paths are passed on as UTF-8 bytes, the form OnDropFiles expects.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toUtf8().toStdString());
    OnDropFiles(paths);
    event->acceptProposedAction();
}

void CLumivoDlg::OnPlayListDblClk() {
    if (m_dlgPlayback == nullptr)
        return;
    // The buttons show stop and the engine is put to idle before OnStop, so the OnPlay that
    // follows starts from an idle engine.
    m_dlgPlayback->UpdatePlayButtons(PLAY_STATE_STOP);
    if (CLumivo* player = m_dlgPlayback->Player())
        player->SetPlayState(PLAY_STATE_IDLE);
    m_dlgPlayback->OnStop();
    m_dlgPlayback->OnPlay();
}

// Both message arguments are unused; the result is always 0.
intptr_t CLumivoDlg::OnPlayListRemoved(intptr_t, intptr_t) {
    UpdatePlayListExtent();
    // Removing a row stops whatever was playing, even if it came from another row, and blanks the
    // video.
    if (m_dlgPlayback)
        m_dlgPlayback->OnStop();
    FillVideoBlack();
    return 0;
}

void CLumivoDlg::OnEventResultDblClk() {
    if (m_dlgPlayback == nullptr)
        return;
    // A double click plays its own row: a paused recording, maybe of
    // another row, is not resumed.
    m_dlgPlayback->OnStop();
    m_dlgPlayback->OnPlay();
}

// ------------------------------------------------------ date selectors

int CLumivoDlg::SelectorValue(int id) const {
    CBitComboBox* c = Combo(id);
    // No selector with that id, or no selection, reads as 0, the same as a caption row.
    if (c == nullptr || c->currentIndex() < 0)
        return 0;
    return c->currentText().trimmed().toInt();  // a caption reads as 0
}

void CLumivoDlg::FillDateSelectors() {
    // Each selector is emptied and refilled; a nonzero caption id puts that string at index 0, so
    // a month or day value equals its index, while hour and minute indexes are their value plus
    // one.
    const auto fill = [this](int id, int from, int to, UINT caption) {
        CBitComboBox* c = Combo(id);
        c->ResetContent();
        for (int v = from; v <= to; ++v)
            c->AddString(QString::number(v));
        if (caption != 0)
            c->insertItem(0, lumivo::LoadUiString(caption));
    };
    for (int base : {IDC_FROM_YEAR, IDC_TO_YEAR}) {
        fill(base, kFirstYear, kFirstYear + kYears - 1, 0);
        fill(base + 1, 1, 12, 1350);
        fill(base + 2, 1, 31, 1351);
        fill(base + 3, 0, 23, 1352);
        fill(base + 4, 0, 59, 1353);
    }
    fill(IDC_CAL_YEAR, kFirstYear, kFirstYear + kYears - 1, 0);
    fill(IDC_CAL_MONTH, 1, 12, 1350);

    std::tm now{};
    SecondsToCalendar(m_pServices->Now(), &now);
    // E.g. a current year of 2024 gives index 44; a year outside 1980-2029 leaves the year
    // selectors unselected.
    const int yearIndex = now.tm_year + 1900 - kFirstYear;
    const auto select = [this](int id, int index) {
        CBitComboBox* c = Combo(id);
        c->SetCurSel(index >= 0 && index < c->count() ? index : -1);
    };
    for (int base : {IDC_FROM_YEAR, IDC_TO_YEAR}) {
        select(base, yearIndex);
        select(base + 1, now.tm_mon + 1);
        select(base + 2, now.tm_mday);
    }
    // The from time starts at 0:00 and the to time at 23:59, indexes shifted by one for the
    // captions.
    select(IDC_FROM_HOUR, 0 + 1);
    select(IDC_FROM_MINUTE, 0 + 1);
    select(IDC_TO_HOUR, 23 + 1);
    select(IDC_TO_MINUTE, 59 + 1);
    select(IDC_CAL_YEAR, yearIndex);
    select(IDC_CAL_MONTH, now.tm_mon + 1);
}

void CLumivoDlg::ShowEventSelectors(BOOL show) {
    static const struct {
        int id, x, y, w;
    } kPlaces[] = {
        {IDC_FROM_YEAR, 78, 219, 60},  {IDC_FROM_MONTH, 143, 219, 50}, {IDC_FROM_DAY, 198, 219, 50},
        {IDC_BUTTON3, 252, 219, 23},   {IDC_FROM_HOUR, 78, 244, 60},   {IDC_FROM_MINUTE, 143, 244, 50},
        {IDC_FROM_TODAY, 198, 244, 77}, {IDC_TO_YEAR, 78, 277, 60},    {IDC_TO_MONTH, 143, 277, 50},
        {IDC_TO_DAY, 198, 277, 50},    {IDC_BUTTON4, 252, 277, 23},    {IDC_TO_HOUR, 78, 302, 60},
        {IDC_TO_MINUTE, 143, 302, 50}, {IDC_TO_TODAY, 198, 302, 77},   {IDC_EVENT_KIND, 23, 333, 255},
    };
    // Every selector is 23 pixels tall; positions are set only when showing, and hiding leaves the
    // last positions in place.
    for (const auto& p : kPlaces) {
        if (show)
            Place(p.id, p.x, p.y, p.w, 23);
        Control(p.id)->setVisible(show);
    }
    if (show) {
        SetButtonText(IDC_FROM_TODAY, lumivo::LoadUiString(1355));
        SetButtonText(IDC_TO_TODAY, lumivo::LoadUiString(1355));
    }
}

void CLumivoDlg::SyncCalendarToSelectors() {
    const int year = SelectorValue(IDC_CAL_YEAR), month = SelectorValue(IDC_CAL_MONTH);
    // A caption in either selector leaves the calendar and the stored year and month as they were.
    if (year != 0 && month != 0) {
        m_nCalendarYear = year;
        m_nCalendarMonth = month;
        m_pCalendar->SetYearMonth(year, month);
    }
}

void CLumivoDlg::MarkCalendarDays() {
    // Marks are cleared first, so any early return leaves no day marked.
    m_marks.fill(0);
    const int year = SelectorValue(IDC_CAL_YEAR), month = SelectorValue(IDC_CAL_MONTH);
    if (month < 1 || month > 12)
        return;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    // Whether the index was open is taken before the query, so a failing query shows the
    // wrong-path message only when a card's index was open; with no card the calendar is left
    // unmarked without a message.
    const bool open = db->m_pPdb != nullptr;
    BYTE* map = db->GetMonthMap(year, month);
    if (map == nullptr) {
        // An index that stopped reading marks no day rather than some.
        if (open)
            ShowMessage(IDS_WRONG_PATH, IDS_ERROR);
        return;
    }
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month map is indexed by day minus one, up to the longest length of each month, with
    // February taken as 29 days.
    for (int d = 1; d <= kDays[month - 1]; ++d) {
        if (!map[d - 1])
            continue;
        m_marks[size_t(d - 1)] = 1;
        const QDate date(year, month, d);
        if (date.isValid())  // 29 February of a common year is no day
            m_pCalendar->MarkDate(date);
    }
    // The map is owned here once returned and freed with delete[].
    delete[] map;
    m_pCalendar->update();
}

// ---------------------------------------------------------- card folder

BOOL CLumivoDlg::BrowseCardFolder() {
    std::optional<std::string> chosen = m_pServices->BrowseFolder(this, QStringLiteral("Select Directory"));
    if (!chosen)
        return FALSE;
    std::string path = *chosen;
    // Trailing slashes are trimmed except a lone "/", e.g. "/media/card//" shows as "/media/card"
    // and becomes the folder "/media/card/"; a cancelled picker leaves both unchanged.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    chosen = path;
    m_pathBackground->SetPathText(QString::fromUtf8(chosen->data(), static_cast<qsizetype>(chosen->size())));
    m_strFolder = *chosen + "/";
    return TRUE;
}

bool CLumivoDlg::LoadCard(const QString& previousPathText, const std::string& previousFolder) {
    // The folder is checked whole before it replaces the loaded card: a
    // refused one leaves that card, its files and its path as they were.
    CCardFolder card;
    card.m_strFolder = m_strFolder;
    std::vector<std::string> files;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    // Scanning for files runs only when a database layout was recognised; the databases are opened
    // and read only when both steps passed.
    bool ok = card.CheckDatabaseLayout() != DB_LAYOUT_NONE && card.ScanCardFolder(m_strFolder, files);
    if (ok && !(card.OpenDatabases(m_strFolder) && db->CheckPdbReadable())) {
        ok = false;
        // Opening the refused card's index closed the loaded card's: nothing
        // of the refused card stays open or named, the loaded card's comes back.
        db->Close();
        if (m_card.m_nDbLayout != DB_LAYOUT_NONE && !db->Open(m_card.m_strPdbPath, m_card.m_strSdbPath)) {
            // The loaded card's index went away meanwhile: it has no
            // stretches now, as after a query that fails.
            db->Close();
            m_bHavePdbRows.store(false);
        }
    }
    if (!ok) {
        m_pathBackground->SetPathText(previousPathText);
        m_strFolder = previousFolder;
        ShowMessage(IDS_WRONG_PATH, IDS_ERROR);
        return false;
    }
    // From here the new card is the loaded one, and the paths and layout the window reports are
    // copied from it.
    m_card = std::move(card);
    m_strPdbPath = m_card.m_strPdbPath;
    m_strSdbPath = m_card.m_strSdbPath;
    m_nDbLayout = m_card.m_nDbLayout;
    // The playback thread reads the list under the panel's lock.
    Lock lock(m_dlgPlayback->PlaybackLock());
    m_arrFiles = std::move(files);
    // The first file becomes current, set while the lock is held so the playback thread sees the
    // new list and index together.
    m_nCurFile.store(0);
    return true;
}

bool CLumivoDlg::BrowseAndLoadCard() {
    // The path text and folder are saved before BrowseCardFolder overwrites them, so LoadCard can
    // put them back on failure.
    const QString pathText = m_pathBackground->PathText();
    const std::string folder = m_strFolder;
    return BrowseCardFolder() && LoadCard(pathText, folder);
}

void CLumivoDlg::OnPathSearch() {
    if (!BrowseAndLoadCard())
        return;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    // The calendar selectors move to the month of the card's last recording; the month index is
    // tm_mon + 1 because of the caption at index 0.
    if (const char* last = db->GetLastRecordTime()) {
        const LocalSeconds t = ParseDbTime(last);
        if (t >= 0) {  // a time that does not read leaves the selectors alone
            std::tm tm{};
            SecondsToCalendar(t, &tm);
            const int yearIndex = tm.tm_year + 1900 - kFirstYear;
            CBitComboBox* year = Combo(IDC_CAL_YEAR);
            year->SetCurSel(yearIndex >= 0 && yearIndex < year->count() ? yearIndex : -1);
            Combo(IDC_CAL_MONTH)->SetCurSel(tm.tm_mon + 1);
            year->update();
            Combo(IDC_CAL_MONTH)->update();
        }
    }
    // Whether the index holds stretches is read once after loading, for later searches to consult.
    m_bHavePdbRows.store(!db->m_vecPdb.empty());
    m_listEvents->ResetContent();
    m_listEvents->hide();
    SyncCalendarToSelectors();
    MarkCalendarDays();
    m_dlgPlayback->OnStop();
    if (CLumivo* player = m_dlgPlayback->Player())
        player->ClearVideo();
    ResetTimeline();
    // Only the area right of x 327, from y 90 down to 58 pixels above the bottom, is repainted.
    update(QRect(327, 90, width() - 327, height() - 58 - 90));
    ShowMessage(IDS_CARD_LOADED, IDS_SUCCESS);
}

void CLumivoDlg::OnPathSearch2() {
    // Unlike OnPathSearch, this neither stops playback nor touches the calendar or timeline; it
    // clears the event results and the picture, then reports success.
    if (!BrowseAndLoadCard())
        return;
    m_bHavePdbRows.store(!CSQLiteManager::GetInstance()->m_vecPdb.empty());
    m_listEvents->ResetContent();
    m_listEvents->hide();
    if (CLumivo* player = m_dlgPlayback->Player())
        player->ClearVideo();
    ShowMessage(IDS_CARD_LOADED, IDS_SUCCESS);
    for (const std::string& f : Files())
        lumivo::DebugPrintf("\n%s\n", f.c_str());
}
