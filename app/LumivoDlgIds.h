#pragma once
// String-table ids the main window shows in its messages, and the first year
// of its date selectors, shared by the main window's source files.
#include "platform/WinTypes.h"

constexpr UINT IDS_NO_DATA = 1360;
constexpr UINT IDS_WRONG_PATH = 1363;
constexpr UINT IDS_CARD_LOADED = 1364;
constexpr UINT IDS_DATE_RANGE = 1366;
constexpr UINT IDS_NO_EVENT_RESULT = 1367;
constexpr UINT IDS_NO_TIME_RESULT = 1368;
constexpr UINT IDS_SUCCESS = 1369;
constexpr UINT IDS_ERROR = 1370;

// Index 0 of every year selector.
constexpr int kFirstYear = 1980;
