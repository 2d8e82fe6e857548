#pragma once
// A main window for playback-panel tests: a play list, scanned recordings,
// time spots to play from and a record of what the panel asked; and a
// message box that only remembers what it was asked to show.
// Header-only: it needs Qt, which the test executables link.
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "playback/Lumivo.h"
#include "playback/MainWindowHost.h"
#include "playback/VideoLayout.h"
#include "recording/SQLiteManager.h"

namespace testsupport {

// Records the video area's moves (called from any thread).
class FakeVideoArea : public lumivo::IVideoArea {
public:
    void MoveWindow(int x, int y, int width, int height) override {
        std::lock_guard<std::mutex> g(m_);
        moves_.push_back(RECT{x, y, x + width, y + height});
    }
    std::vector<RECT> Moves() const {
        std::lock_guard<std::mutex> g(m_);
        return moves_;
    }

private:
    mutable std::mutex m_;
    std::vector<RECT> moves_;
};

class FakeHost : public IMainWindowHost {
public:
    // --- what the test sets up ---
    std::atomic<int> viewMode{VIEW_PLAYLIST};
    std::vector<std::string> playList;
    int selection = -1;
    // Scanned recordings (Time Search); curFile is the current one.
    std::vector<std::string> files;
    std::atomic<int> curFile{0};
    // The index database holds at least one stretch.
    std::atomic<bool> hasStretches{true};
    // Spots to play from; null when unset.
    const SdbRecord* eventSpot = nullptr;
    const SdbRecord* timelineSpot = nullptr;
    const SdbRecord* timeSpot = nullptr;  // for any time
    HWND videoWindow = nullptr;
    FakeVideoArea area;
    RECT client{0, 0, 1024, 768};

    // --- what the panel did ---
    int resetVideoCount = 0;
    std::vector<int> timelinePositions;   // GUI thread
    std::atomic<int> postedNoData{0};     // 1360 raised by the file-index calls
    std::atomic<int> prevIndexCalls{0};
    std::atomic<int> nextIndexCalls{0};
    std::vector<LocalSeconds> timeSearches;
    // Called on the playback thread when it asks for the next or previous file.
    std::function<void()> onFileIndex;

    const std::atomic<int>& ViewMode() const override { return viewMode; }
    int GetPlayListSelection() const override { return selection; }
    int GetPlayListCount() const override { return static_cast<int>(playList.size()); }
    std::string GetPlayListText(int row) const override {
        return row >= 0 && row < GetPlayListCount() ? playList[size_t(row)] : std::string();
    }
    void SelectPlayListRow(int row) override { selection = row; }
    HWND GetVideoWindow() override { return videoWindow; }
    lumivo::IVideoArea* GetVideoArea() override { return &area; }
    void ResetVideoWindow() override { ++resetVideoCount; }
    RECT GetMainClientRect() const override { return client; }
    const SdbRecord* GetSelectEventSearchData() override { return eventSpot; }
    const SdbRecord* GetTimelineSearchData() override { return timelineSpot; }
    const SdbRecord* GetSelectTimeSearchData(LocalSeconds time) override {
        timeSearches.push_back(time);
        return timeSpot;
    }
    std::string FindRecordingFile(int fileNumber) override {
        const std::string name = "/" + std::to_string(fileNumber) + ".dat";
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& f = files[i];
            if (f.size() >= name.size() && f.compare(f.size() - name.size(), name.size(), name) == 0) {
                curFile = static_cast<int>(i);
                return f;
            }
        }
        return std::string();
    }
    void UpdateTimelinePosition(int time) override { timelinePositions.push_back(time); }
    int GetPrevFileIndex() override {
        ++prevIndexCalls;
        if (onFileIndex)
            onFileIndex();
        if (!hasStretches) {
            ++postedNoData;
            return -1;
        }
        const int i = curFile - 1;
        return i < 0 ? -1 : i;
    }
    int GetNextFileIndex() override {
        ++nextIndexCalls;
        if (onFileIndex)
            onFileIndex();
        if (!hasStretches) {
            ++postedNoData;
            return -1;
        }
        const int i = curFile + 1;
        return i < static_cast<int>(files.size()) ? i : -1;
    }
    std::string GetFilePath(int index) override {
        if (index < 0 || index >= static_cast<int>(files.size()))
            return std::string();
        curFile = index;
        return files[size_t(index)];
    }
};

class FakeNotifier : public IMessageNotifier {
public:
    struct Message {
        QString text;
        QString caption;  // empty for the plain (program-captioned) box
        bool app = false;
    };
    std::vector<Message> shown;

    void ShowMessage(const QString& text, const QString& caption) override {
        shown.push_back({text, caption, false});
    }
    void ShowAppMessage(const QString& text) override { shown.push_back({text, QString(), true}); }
    void Clear() {
        shown.clear();
        boxes.clear();
    }

    // The program's own message boxes and their preset answer.
    struct Box {
        QString title;
        QStringList lines;
        DWORD buttons = 0;
    };
    std::vector<Box> boxes;
    int answer = 2;  // IDCANCEL
    int aboutShown = 0;
    int ShowMsgDlg(const QString& title, const QStringList& lines, DWORD buttons) override {
        boxes.push_back({title, lines, buttons});
        return answer;
    }
    void ShowAboutBox() override { ++aboutShown; }
};

}  // namespace testsupport
