#pragma once
// One QApplication for a test executable's widget tests (offscreen in ctest).
#include <QApplication>
#include <cstdlib>

namespace testsupport {

inline QApplication* EnsureQtApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lumivo-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals may go first at exit.
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

}  // namespace testsupport
