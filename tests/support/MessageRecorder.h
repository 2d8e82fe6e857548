#pragma once
// A parent window that records the window messages its controls post or send.
#include <QCoreApplication>
#include <QWidget>
#include <vector>

#include "ui/controls/WndMessage.h"

namespace testsupport {

class MessageRecorder : public QWidget {
public:
    struct Message {
        int message;
        intptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> messages;

    bool event(QEvent* e) override {
        if (auto* m = dynamic_cast<CWndMessageEvent*>(e)) {
            messages.push_back({m->message(), m->wParam(), m->lParam()});
            return true;
        }
        return QWidget::event(e);
    }

    // Delivers what was posted, then hands over what arrived.
    std::vector<Message> Take() {
        QCoreApplication::sendPostedEvents();
        std::vector<Message> out;
        out.swap(messages);
        return out;
    }
};

}  // namespace testsupport
