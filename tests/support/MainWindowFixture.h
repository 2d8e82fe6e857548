#pragma once
// The main window on fake services and a fake media library, in English, with
// a temporary folder for its cards. Header-only: it needs Qt and GoogleTest.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QPoint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/LumivoDlg.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "platform/Clock.h"
#include "support/HeldClock.h"
#include "support/PanelTestKit.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/QtTestApp.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/timeline/Timeline.h"

namespace testsupport {

// Shows a month in the window's calendar and picks a day by clicking its cell.
inline void PickCalendarDay(CLumivoDlg& dlg, const QDate& date) {
    qobject_cast<QComboBox*>(dlg.Control(CLumivoDlg::IDC_CAL_YEAR))->setCurrentIndex(date.year() - 1980);
    qobject_cast<QComboBox*>(dlg.Control(CLumivoDlg::IDC_CAL_MONTH))->setCurrentIndex(date.month());
    dlg.OnCalendarSelChange();
    CCalendarCtrl* cal = dlg.Calendar();
    for (int i = 0; i < CCalendarCtrl::kCells; ++i) {
        if (cal->m_cells[i].date == date) {
            const QPoint c = cal->CellRect(i, false).center();
            cal->OnLButtonDown(c.x(), c.y(), false, false);
            ASSERT_EQ(cal->GetSelectedDate(), date);
            return;
        }
    }
    FAIL() << "day not in the grid";
}

// Zooms the timeline in to a second a pixel or less and shows `view`; gives
// the first x at or after t's place whose time is not before t (the caller
// checks that it is t).
inline int ZoomedTimelineX(CTimeline* tl, LocalSeconds view, LocalSeconds t) {
    tl->SetZoomLevel(CTimeline::kZoomLevels - 1);
    tl->SetView(view);
    int x = tl->TimeToX(t);
    while (tl->XToTime(x) < t)
        ++x;
    return x;
}

// The window is made but not initialised; a test or a derived SetUp calls
// OnInitDialog.
template <class Media = FakeMediaApi>
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });  // English
        services.now = LocalTime(2024, 5, 17, 9, 30, 0);
        dlg = std::make_unique<CLumivoDlg>(&services, &media);
    }
    void TearDown() override {
        dlg.reset();
        QCoreApplication::processEvents();
        lumivo::SetSystemLanguageSource({});
    }

    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dlg->Control(id)); }
    // Loads a card folder (its path ends with '/') from the folder button of
    // the Event Search or the Time Search panel; it loads with "Success".
    void LoadCardFolder(const std::string& folder, int panel) {
        services.folder = folder.substr(0, folder.size() - 1);
        dlg->SwitchTab(panel);
        LoadFolder(panel);
    }
    CLumivo& Player() { return *dlg->PlaybackPanel()->Player(); }
    void PickDay(const QDate& date) { PickCalendarDay(*dlg, date); }
    // The folder the dialog answers (services.folder) loaded in the Time
    // Search (VIEW_TIME_SEARCH) or Event Search panel, with "Success".
    void LoadFolder(int panel) {
        if (panel == VIEW_EVENT_SEARCH)
            dlg->OnPathSearch2();
        else
            dlg->OnPathSearch();
        ASSERT_EQ(services.messages.size(), 1u);
        ASSERT_EQ(services.messages[0].caption, "Success");
        services.messages.clear();
    }
    // The Event Search's From (base IDC_FROM_YEAR) or To (IDC_TO_YEAR) selectors.
    void SetRange(int base, int year, int month, int day, int hour, int minute) {
        Combo(base)->setCurrentIndex(year - 1980);
        Combo(base + 1)->setCurrentIndex(month);
        Combo(base + 2)->setCurrentIndex(day);
        Combo(base + 3)->setCurrentIndex(hour + 1);
        Combo(base + 4)->setCurrentIndex(minute + 1);
    }

    FakeMainWindowServices services;
    Media media;
    TempDir dir;
    std::unique_ptr<CLumivoDlg> dlg;
};

// The window initialised and shown; playback stops before the window goes.
template <class Media = FakeMediaApi>
class ShownMainWindowFixture : public MainWindowFixture<Media> {
protected:
    void SetUp() override {
        MainWindowFixture<Media>::SetUp();
        ASSERT_TRUE(this->dlg->OnInitDialog());
        this->dlg->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (this->dlg && this->dlg->PlaybackPanel())
            this->dlg->PlaybackPanel()->OnStop();
        MainWindowFixture<Media>::TearDown();
    }
};

// The window initialised but not shown, on a held clock that only the test
// moves; playback stops before the window goes.
template <class Media = FakeMediaApi>
class HeldClockWindowFixture : public MainWindowFixture<Media> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        MainWindowFixture<Media>::SetUp();
        ASSERT_TRUE(this->dlg->OnInitDialog());
    }
    void TearDown() override {
        if (this->dlg && this->dlg->PlaybackPanel())
            this->dlg->PlaybackPanel()->OnStop();
        MainWindowFixture<Media>::TearDown();
        lumivo::SetClock(nullptr);
    }

    // Lets the held clock run in steps of stepMs, the GUI thread's events
    // handled, until cond holds; false after timeoutMs.
    bool RunClock(const std::function<bool()>& cond, uint32_t stepMs = 150, int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            clock.now += stepMs;
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    // Lets the held clock run stepMs a playback turn until cond holds: the
    // clock moves only after the playback thread has turned since it last
    // moved, so a thread the machine keeps waiting sees no time pass that it
    // did not turn through. With no thread running the clock moves freely.
    bool RunTurnByTurn(const std::function<bool()>& cond, uint32_t stepMs, int timeoutMs = 60000) {
        uint64_t seen = clock.sleeps.load();
        return PumpUntil([&] {
            const uint64_t sleeps = clock.sleeps.load();
            if (sleeps != seen || !this->dlg->PlaybackPanel()->IsRunning()) {
                seen = sleeps;
                clock.now += stepMs;
            }
            return cond();
        }, timeoutMs);
    }

    HeldClock clock;
};

}  // namespace testsupport
