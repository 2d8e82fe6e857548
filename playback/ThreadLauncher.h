#pragma once
// Runs an object's Run() on a thread of its own and stops it.
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/WinTypes.h"

class CThreadLauncher {
public:
    CThreadLauncher() = default;
    // Asks the thread to end and waits for it without a time limit; a thread
    // is never left running on a freed object.
    virtual ~CThreadLauncher();
    CThreadLauncher(const CThreadLauncher&) = delete;
    CThreadLauncher& operator=(const CThreadLauncher&) = delete;

    // Starts Run() on a new thread. False while the thread runs, or when it
    // cannot be started. An earlier thread that has ended is joined first.
    bool Start();
    // Asks the thread to end after its current turn.
    void RequestStop() { m_bRunning.store(false); }
    // Waits at most timeoutMs for the thread to end (0xFFFFFFFF: no limit).
    // True when no thread runs afterwards. A wait from the thread itself
    // returns false at once.
    bool WaitForExit(DWORD timeoutMs);
    // Asks the thread to end and joins it without a time limit (not from the
    // thread itself). Objects Run() uses may be freed afterwards.
    void StopAndJoin();

    bool IsRunning() const { return m_bRunning.load(); }
    bool HasThread() const;

protected:
    // The thread's body; loops while IsRunning().
    virtual void Run() = 0;

private:
    static void ThreadProc(CThreadLauncher* self);
    void JoinLocked();

    mutable std::mutex m_lock;  // guards m_hThread
    std::thread m_hThread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<std::thread::id> m_nThreadId{};
    lumivo::Event m_evExited{true, true};  // set while no thread runs
};
