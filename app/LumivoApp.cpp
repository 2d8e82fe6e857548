/*
 * Runs the Qt application around one main window and lets SIGINT and SIGTERM close that window the
 * way its Close button does. The constructor hands Qt only the program name. InitInstance builds
 * the window, arms the signal pipe for the window's lifetime and runs the window modally until it
 * closes.
 */
#include "app/LumivoApp.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "app/LumivoDlg.h"
#include "app/MainWindowServices.h"

namespace {

// SIGINT and SIGTERM (Ctrl+C, kill, logout) close the main window as its
// Close button does. The handler only writes to a pipe; the GUI thread reads
// it and closes the window, which stops playback and ends the media library.
int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    // Saves errno because write may change it and the interrupted code expects its own value back.
    // On the non-blocking pipe, a write to a full pipe fails instead of blocking the handler.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

class StopSignals {
public:
    explicit StopSignals(QWidget* window) {
        // If pipe2 fails, both ends stay -1 and no handler is installed, so the two signals keep
        // their previous behaviour.
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_stopPipe[0] = g_stopPipe[1] = -1;
            return;
        }
        m_notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, window);
        QObject::connect(m_notifier, &QSocketNotifier::activated, window, [window] {
            char buf[16];
            // Drains every queued byte, so several signals in a row end in a single close.
            while (::read(g_stopPipe[0], buf, sizeof buf) > 0) {
            }
            window->close();
        });
        struct sigaction sa = {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, &m_oldInt);
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
        m_installed = true;
    }
    // Restores the old handlers before closing the pipe, so a signal that arrives afterwards never
    // writes to a closed descriptor.
    ~StopSignals() {
        if (m_installed) {
            ::sigaction(SIGINT, &m_oldInt, nullptr);
            ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        }
        delete m_notifier;
        for (int& fd : g_stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
    bool m_installed = false;
};

}  // namespace

int CLumivoApp::s_argc = 1;
char* CLumivoApp::s_argv[2] = {nullptr, nullptr};

char** CLumivoApp::ProgramOnly(int argc, char** argv) {
    static char fallback[] = "lumivo";
    // QApplication keeps references to argc and argv, so both live in static storage. A null argv
    // or argv[0] falls back to the fixed name.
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
    // Declared after dlg, so it is destroyed first and restores the handlers while the window
    // still exists.
    StopSignals stop(&dlg);
    dlg.OnInitDialog();
    dlg.exec();
    return FALSE;
}

int CLumivoApp::ExitInstance() {
    return 0;
}
