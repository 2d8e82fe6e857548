// The application object keeps every command-line argument away from Qt.
#include <gtest/gtest.h>

#include "app/LumivoApp.h"

namespace {

TEST(LumivoApp, ArgumentsNeverReachQt) {
    // Qt would abort on an unknown platform plugin, and would take the
    // style and geometry options for itself.
    char a0[] = "lumivo", a1[] = "-platform", a2[] = "no-such-platform", a3[] = "-style", a4[] = "fusion",
         a5[] = "--reverse", a6[] = "/some/card";
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, nullptr};
    CLumivoApp app(7, argv);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{QStringLiteral("lumivo")});
    EXPECT_FALSE(QApplication::isRightToLeft());
    EXPECT_EQ(app.applicationName(), QStringLiteral("Lumivo"));
}

}  // namespace
