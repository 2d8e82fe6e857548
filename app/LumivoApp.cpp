#include "app/LumivoApp.h"

#include "app/LumivoDlg.h"
#include "app/MainWindowServices.h"

int CLumivoApp::s_argc = 1;
char* CLumivoApp::s_argv[2] = {nullptr, nullptr};

char** CLumivoApp::ProgramOnly(int argc, char** argv) {
    static char fallback[] = "lumivo";
    s_argv[0] = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : fallback;
    s_argv[1] = nullptr;
    s_argc = 1;
    return s_argv;
}

CLumivoApp::CLumivoApp(int argc, char** argv) : QApplication(s_argc, ProgramOnly(argc, argv)) {
    setApplicationName(QStringLiteral("Lumivo"));
    setQuitOnLastWindowClosed(false);
}

BOOL CLumivoApp::InitInstance(IMainWindowServices* services) {
    CLumivoDlg dlg(services);
    dlg.OnInitDialog();
    dlg.exec();
    return FALSE;
}

int CLumivoApp::ExitInstance() {
    return 0;
}
