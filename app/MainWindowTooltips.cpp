/*
 * Holds a fixed table pairing each main-window button that shows a tooltip with the string id of
 * its text.
 */
#include "app/MainWindowTooltips.h"

#include "app/LumivoDlg.h"

std::span<const ButtonTooltip> MainWindowTooltips() {
    using D = CLumivoDlg;
    // Static storage outlives each call, so the span returned below stays valid for callers.
    static constexpr ButtonTooltip kTips[] = {
        {D::IDC_FULLSCREEN, 1313}, {D::IDC_FIT_SCREEN, 1335},  {D::IDC_SOUND, 1303},   {D::IDC_CAPTURE, 1304},
        {D::IDC_PRINT, 1305},      {D::IDC_DEINTERLACE, 1312}, {D::IDC_OSD, 1328},     {D::IDC_ABOUT, 1301},
        {D::IDC_MINIMUM, 1324},    {D::IDC_MAXIMUM, 1325},     {D::IDC_CLOSE, 1326},   {D::IDC_ZOOM_IN, 1314},
        {D::IDC_ZOOM_OUT, 1315},   {D::IDC_ZOOM_RESET, 1316},
    };
    return kTips;
}
