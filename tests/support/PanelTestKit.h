#pragma once
// A playback panel wired to a fake main window, message box, media library
// and video window, with recordings written to a temporary folder.
// Header-only: it needs Qt, which the test executables link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "support/FakeHost.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"
#include "support/QtTestApp.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

namespace testsupport {

// Remembers the wParam of every message of one number that reaches an object.
class MessageRecorder : public QObject {
public:
    explicit MessageRecorder(int message) : message_(message) {}
    std::vector<intptr_t> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        CPlaybackDlg::AcquirePostedEvents();
        if (static_cast<int>(e->type()) == message_) {
            auto* msg = dynamic_cast<CPanelMessageEvent*>(e);
            seen.push_back(msg ? msg->wParam() : -1);
        }
        return false;
    }

private:
    int message_;
};

// Processes the GUI thread's events until cond holds or timeoutMs passed.
inline bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    return cond();
}

// Processes events for a while (to see that nothing more arrives).
inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Returns once every event posted to the GUI thread before the call has been
// delivered (posted events arrive in the order they were posted); false
// after timeoutMs.
inline bool DeliverPostedEvents(int timeoutMs = 20000) {
    static const QEvent::Type kMarker = static_cast<QEvent::Type>(QEvent::registerEventType());
    struct Marker : QObject {
        bool seen = false;
        bool event(QEvent* e) override {
            if (e->type() != kMarker)
                return QObject::event(e);
            seen = true;
            return true;
        }
    } marker;
    QCoreApplication::postEvent(&marker, new QEvent(kMarker));
    return PumpUntil([&] { return marker.seen; }, timeoutMs);
}

// Returns once a render step that the playback thread had begun has ended:
// each step runs under the panel's lock, and a step begun later sees the
// state set before this call.
inline void WaitForTheStepUnderWay(CPlaybackDlg& panel) {
    std::lock_guard<std::recursive_mutex> step(panel.PlaybackLock());
}

// A time spot of the index database at the start of a recording.
inline SdbRecord SpotAt(int fileNumber, int fileOffset = 0, int timeOffset = 0) {
    SdbRecord r;
    r.fileNumber = fileNumber;
    r.fileOffset = fileOffset;
    r.timeOffset = timeOffset;
    r.spotTime = "spot";
    return r;
}

class PanelTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        host.videoWindow = &window;
        panel = std::make_unique<CPlaybackDlg>(&host, nullptr, &notifier);
        panel->OnInitDialog();
        panel->CreatePlayer(&window, &media);
        panel->resize(1024, 73);
        panel->installEventFilter(&updates);
    }
    void TearDown() override {
        panel.reset();
        QCoreApplication::processEvents();
    }

    // Writes a recording "<number>.dat" of `seconds` seconds at fps frames a
    // second, every frame a key frame, payloads unique to this recording.
    std::string Recording(int number, int format, LocalSeconds start, int seconds = 1, int fps = 5) {
        ClipSpec clip;
        clip.start = start;
        clip.seconds = seconds;
        clip.fps = fps;
        clip.keyInterval = 1;
        for (int i = 0; i < seconds * fps; ++i) {
            std::vector<uint8_t> payload = DummyPayload(200, uint32_t(number * 1000 + i));
            payload[0] = uint8_t(0xA0 + number);  // tells the recording apart
            payload[1] = uint8_t(i);
            clip.video.push_back(payload);
        }
        const std::string path = dir.File(std::to_string(number) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format, MakeClip(clip)));
        return path;
    }

    // The recording number a decoded frame came from (see Recording).
    static int RecordingOf(const FakeMediaApi::Decode& d) {
        return d.data.size() == 200 ? d.data[0] - 0xA0 : -1;
    }
    // Recording numbers of the decoded frames in decode order, runs merged.
    std::vector<int> DecodedRecordings() {
        std::vector<int> order;
        for (const auto& d : media.Decodes()) {
            const int n = RecordingOf(d);
            if (order.empty() || order.back() != n)
                order.push_back(n);
        }
        return order;
    }

    CLumivo& Player() { return *panel->Player(); }
    int State() { return panel->Player()->GetPlayState(); }
    int Speed() { return panel->Player()->GetSpeedIndex(); }
    QString Text(UINT id) { return lumivo::LoadUiString(id); }

    TempDir dir;
    FakeHost host;
    FakeNotifier notifier;
    FakeMediaApi media;
    FakeVideoWindow window;
    MessageRecorder updates{WM_UPDATE_PLAY_STATE};
    std::unique_ptr<CPlaybackDlg> panel;  // last: goes first
};

}  // namespace testsupport
