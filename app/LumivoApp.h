#pragma once
// The application object: the process's one QApplication, which runs the
// main window until it is closed. There is no command line and nothing is
// stored between runs.
#include <QApplication>

#include "platform/WinTypes.h"

class IMainWindowServices;

class CLumivoApp : public QApplication {
    Q_OBJECT
public:
    // Only the program's name reaches Qt: no argument can change what Qt
    // does (platform, style, geometry options and the like).
    CLumivoApp(int argc, char** argv);

    // Builds the main window, runs it until it is closed and destroys it;
    // always FALSE (the program ends afterwards).
    BOOL InitInstance(IMainWindowServices* services = nullptr);
    int ExitInstance();

private:
    static int s_argc;
    static char* s_argv[2];
    static char** ProgramOnly(int argc, char** argv);
};
