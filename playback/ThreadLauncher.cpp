#include "playback/ThreadLauncher.h"

#include <system_error>

CThreadLauncher::~CThreadLauncher() {
    // A derived class stops its thread in its own destructor, before its
    // members go; this is the last line of defence.
    StopAndJoin();
}

bool CThreadLauncher::Start() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bRunning.load())
        return false;
    // An earlier thread that was asked to stop: wait for it without a limit.
    JoinLocked();
    m_bRunning.store(true);
    m_evExited.Reset();
    try {
        m_hThread = std::thread(&CThreadLauncher::ThreadProc, this);
    } catch (const std::system_error&) {
        m_bRunning.store(false);
        m_nThreadId.store(std::thread::id());
        m_evExited.Set();
        return false;
    }
    m_nThreadId.store(m_hThread.get_id());
    return true;
}

void CThreadLauncher::ThreadProc(CThreadLauncher* self) {
    self->Run();
    self->m_evExited.Set();
}

bool CThreadLauncher::WaitForExit(DWORD timeoutMs) {
    if (m_nThreadId.load() == std::this_thread::get_id())
        return false;
    if (!HasThread())
        return true;
    return m_evExited.Wait(timeoutMs);
}

bool CThreadLauncher::HasThread() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hThread.joinable();
}

void CThreadLauncher::StopAndJoin() {
    m_bRunning.store(false);
    std::lock_guard<std::mutex> guard(m_lock);
    JoinLocked();
}

void CThreadLauncher::JoinLocked() {
    if (!m_hThread.joinable())
        return;
    if (m_hThread.get_id() == std::this_thread::get_id()) {
        // The thread is ending itself: nothing to wait for, let it go.
        m_hThread.detach();
    } else {
        m_hThread.join();
    }
    m_nThreadId.store(std::thread::id());
}
