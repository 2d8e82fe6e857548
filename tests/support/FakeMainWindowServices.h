#pragma once
// Desktop services for main-window tests: message boxes and the folder
// browser answer from the test, the clock is fixed, the media library's
// start and end are counted.
// Header-only: it needs Qt, which the test executables link.
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowServices.h"

namespace testsupport {

class FakeMainWindowServices : public IMainWindowServices {
public:
    struct Message {
        QString text;
        QString caption;
    };
    std::vector<Message> messages;
    std::optional<std::string> folder;  // what the browser answers
    std::vector<QString> browseTitles;
    LocalSeconds now = 0;
    QRect workArea{0, 0, 1280, 1000};
    int initCount = 0;
    int uninitCount = 0;
    std::function<void()> onInitialize;
    std::function<void()> onUninitialize;

    void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
        messages.push_back({text, caption});
    }
    std::optional<std::string> BrowseFolder(QWidget*, const QString& title) override {
        browseTitles.push_back(title);
        return folder;
    }
    LocalSeconds Now() override { return now; }
    QRect WorkArea(const QWidget*) override { return workArea; }
    void MediaInitialize() override {
        ++initCount;
        if (onInitialize)
            onInitialize();
    }
    void MediaUninitialize() override {
        ++uninitCount;
        if (onUninitialize)
            onUninitialize();
    }
};

}  // namespace testsupport
