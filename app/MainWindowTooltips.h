#pragma once
// The main window's buttons that carry a tooltip, and the string id of each.
#include <span>

#include "platform/WinTypes.h"

struct ButtonTooltip {
    int control;
    UINT text;
};

std::span<const ButtonTooltip> MainWindowTooltips();
