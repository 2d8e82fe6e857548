#include "ui/controls/WndMessage.h"

#include <QCoreApplication>

namespace lumivo {

namespace {
const char kCtrlIdProperty[] = "lumivoCtrlId";
}

void SetDlgCtrlID(QWidget* control, int id) {
    if (control != nullptr)
        control->setProperty(kCtrlIdProperty, id);
}

int GetDlgCtrlID(const QWidget* control) {
    return control != nullptr ? control->property(kCtrlIdProperty).toInt() : 0;
}

void PostWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam) {
    if (to != nullptr)
        QCoreApplication::postEvent(to, new CWndMessageEvent(message, wParam, lParam));
}

bool SendWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam) {
    if (to == nullptr)
        return false;
    CWndMessageEvent event(message, wParam, lParam);
    event.setAccepted(false);
    QCoreApplication::sendEvent(to, &event);
    return event.isAccepted();
}

}  // namespace lumivo
