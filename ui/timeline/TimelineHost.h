#pragma once
// What the timeline asks of the window that owns it. The main window
// implements it; tests use a fake. All calls come on the GUI thread.
#include <QString>

#include "platform/WinTypes.h"
#include "recording/TimeValues.h"

class ITimelineHost {
public:
    virtual ~ITimelineHost() = default;

    // FALSE (after the owner's own message) when no recorded day is chosen;
    // the timeline then does not seek.
    virtual BOOL CheckSearchReady() = 0;

    // Plays, or shows paused, the recording from the time (the owner hands it
    // to its playback panel).
    virtual void OnPlayUsingTimelineSeekbar(LocalSeconds time) = 0;

    // The "PgDn" seek: the owner picks the recorded target for the position
    // and the position before paging, then plays from it.
    virtual void JumpToSegment(int time, int fromTime) = 0;

    // The timeline's own message box (text, caption "Timeline"), with an OK
    // button, on the owner's message-box seam.
    virtual void ShowTimelineMessage(const QString& text, const QString& caption) = 0;
};
