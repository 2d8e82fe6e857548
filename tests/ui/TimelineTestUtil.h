#pragma once
// Shared set-up of the timeline tests: a timeline configured as the main
// window configures it, a recording host, and wall-clock times.
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "recording/TimeValues.h"
#include "support/QtTestApp.h"
#include "ui/controls/SkinDraw.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TimelineHost.h"
#include "ui/timeline/TrackBar.h"

namespace tltest {

using lumivo::ColorFromRef;

inline LocalSeconds T(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return CalendarToSeconds(tm);
}

// A time of the test day 2024-03-05.
inline LocalSeconds D(int h, int mi = 0, int s = 0) { return T(2024, 3, 5, h, mi, s); }

struct FakeHost : ITimelineHost {
    BOOL ready = TRUE;
    int readyAsked = 0;
    std::vector<LocalSeconds> played;
    std::vector<std::pair<int, int>> jumps;
    std::vector<std::pair<QString, QString>> messages;

    BOOL CheckSearchReady() override {
        ++readyAsked;
        return ready;
    }
    void OnPlayUsingTimelineSeekbar(LocalSeconds time) override { played.push_back(time); }
    void JumpToSegment(int time, int fromTime) override { jumps.emplace_back(time, fromTime); }
    void ShowTimelineMessage(const QString& text, const QString& caption) override {
        messages.emplace_back(text, caption);
    }
};

// A manual 64-bit millisecond clock.
struct Ticks {
    uint64_t now = 0;
    CTimeline::TickSource Source() {
        return [this] { return now; };
    }
};

// The main window's configuration: no name column, no row buttons or scroll
// bar, a view 580 pixels wide. The page buttons are plain widgets.
struct Rig {
    std::unique_ptr<QWidget> window;
    CTimeline* timeline = nullptr;
    CTrackBar* trackBar = nullptr;
    QWidget* pgUp = nullptr;
    QWidget* pgDn = nullptr;
    FakeHost host;
    Ticks ticks;

    explicit Rig(LocalSeconds now = D(10, 47, 23), int width = 581) {
        testsupport::EnsureQtApp();
        CTimeline::SetNowSource([now] { return now; });
        window = std::make_unique<QWidget>();
        window->resize(width + 20, 120);
        timeline = new CTimeline(window.get());
        CTimeline::SetNowSource({});
        trackBar = new CTrackBar(window.get());
        pgUp = new QWidget(window.get());
        pgDn = new QWidget(window.get());
        timeline->m_nMargin = 0;
        timeline->m_nNameWidth = 0;
        timeline->m_bRowButtons = FALSE;
        timeline->m_bScrollBar = FALSE;
        timeline->m_nCaptionGap = 8;
        timeline->m_nTicksPerSpan = 24;
        timeline->m_nLabelsPerSpan = 12;
        timeline->SetHost(&host);
        timeline->SetTickSource(ticks.Source());
        timeline->BindTrackBar(trackBar);
        trackBar->SetTimeline(timeline);
        timeline->BindPageButtons(pgUp, pgDn);
        timeline->setGeometry(0, 0, width, 60);
        trackBar->setGeometry(0, 60, width, 17);
        timeline->ResetRows();
    }

    // Adds stretches as a time search does and moves the position to the
    // earliest start.
    void Search(const std::vector<std::pair<LocalSeconds, LocalSeconds>>& stretches) {
        LocalSeconds first = stretches.empty() ? 0 : stretches.front().first;
        for (const auto& [s, e] : stretches) {
            timeline->AddSegment(static_cast<int>(s), static_cast<int>(e));
            first = std::min(first, s);
        }
        timeline->SetPosition(first, FALSE);
        timeline->UpdateRowRanges();
    }
};

// Runs a test body under a time zone and restores the previous one.
class ScopedZone {
public:
    explicit ScopedZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

inline const char* const kZones[] = {"UTC0", "KST-9", "CET-1CEST,M3.5.0,M10.5.0/3"};

}  // namespace tltest
