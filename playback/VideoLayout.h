#pragma once
// Placement of the video area inside the main window.
#include "platform/WinTypes.h"

namespace lumivo {

// The main window's video area as the engine moves it. MoveWindow may be
// called from the playback thread while it holds the panel's lock, so an
// implementation must never wait for the GUI thread: it hands the move over
// and returns.
class IVideoArea {
public:
    virtual ~IVideoArea() = default;
    // Moves the area to (x, y) with the given size, in the main window's
    // client coordinates, and repaints it.
    virtual void MoveWindow(int x, int y, int width, int height) = 0;
};

struct VideoLayoutInput {
    RECT mainClient{0, 0, 1024, 768};
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool timeSearchPanel = false;  // the timeline takes room below the video
    // Show the picture at its own size, centred, when it fits the room
    // right of the side panel.
    bool actualSize = false;
};

// The rectangle of the video area for the picture, or false (and *out
// untouched) when the picture has no size or the client area leaves no room.
bool ComputeVideoLayout(const VideoLayoutInput& in, RECT* out);

}  // namespace lumivo
