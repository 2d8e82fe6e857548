#pragma once
// A playback panel wired to a fake main window, message box, media library
// and video window, with recordings written to a temporary folder.
// Header-only: it needs Qt, which the test executables link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointF>
#include <QWidget>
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

// A left press and release at a point of a widget, sent as the mouse gives
// them; what they cause runs when the caller handles events.
inline void SendLeftClick(QWidget* w, const QPointF& at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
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
inline SdbRecord SpotAt(int fileNumber, int64_t fileOffset = 0, int timeOffset = 0) {
    SdbRecord r;
    r.fileNumber = fileNumber;
    r.fileOffset = fileOffset;
    r.timeOffset = timeOffset;
    r.spotTime = "spot";
    return r;
}

// count 200-byte pictures of recording `number`: picture i begins with
// 0xA0 + number and i, so a decoded or drawn frame tells where it came from.
inline std::vector<std::vector<uint8_t>> NumberedPictures(int number, int count) {
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> payload = DummyPayload(200, uint32_t(number * 1000 + i));
        payload[0] = uint8_t(0xA0 + number);
        payload[1] = uint8_t(i);
        pictures.push_back(payload);
    }
    return pictures;
}

// The recording number a numbered picture's bytes carry; -1 for other bytes.
inline int RecordingOfPicture(const std::vector<uint8_t>& bytes) {
    return bytes.size() == 200 ? bytes[0] - 0xA0 : -1;
}

// The recordings whose numbered pictures were drawn, in order, runs merged.
inline std::vector<int> DrawnRecordings(const FakeMediaApi& media) {
    std::vector<int> order;
    for (const auto& d : media.Draws()) {
        const int n = RecordingOfPicture(d.pixels);
        if (order.empty() || order.back() != n)
            order.push_back(n);
    }
    return order;
}

// Seconds of recording `number` from start as a camera writes them: 5
// numbered pictures a second, a key frame first in each, a sound record after
// every picture.
inline ClipSpec CameraClip(int number, LocalSeconds start, int seconds = 1) {
    ClipSpec clip;
    clip.start = start;
    clip.seconds = seconds;
    clip.fps = 5;
    clip.keyInterval = 5;
    clip.audio = true;
    clip.audioPerSecond = clip.fps;
    clip.video = NumberedPictures(number, seconds * clip.fps);
    return clip;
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
    // second, every frame a key frame, its pictures numbered (NumberedPictures).
    std::string Recording(int number, int format, LocalSeconds start, int seconds = 1, int fps = 5) {
        ClipSpec clip;
        clip.start = start;
        clip.seconds = seconds;
        clip.fps = fps;
        clip.keyInterval = 1;
        clip.video = NumberedPictures(number, seconds * fps);
        const std::string path = dir.File(std::to_string(number) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format, MakeClip(clip)));
        return path;
    }

    // The recording number a decoded frame came from (see Recording).
    static int RecordingOf(const FakeMediaApi::Decode& d) { return RecordingOfPicture(d.data); }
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
