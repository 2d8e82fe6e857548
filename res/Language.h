#pragma once
// The user-interface language and the program's string table (ids 1301-1370).
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/WinTypes.h"

namespace lumivo {

using LANGID = uint16_t;

// Resource languages that hold a string table.
constexpr LANGID LANG_RES_CHINESE = 4100;
constexpr LANGID LANG_RES_CZECH = 1029;
constexpr LANGID LANG_RES_DANISH = 1030;
constexpr LANGID LANG_RES_GERMAN = 1031;
constexpr LANGID LANG_RES_SPANISH = 1034;  // chosen, but has no table of its own
constexpr LANGID LANG_RES_FRENCH = 1036;
constexpr LANGID LANG_RES_ITALIAN = 1040;
constexpr LANGID LANG_RES_JAPANESE = 1041;
constexpr LANGID LANG_RES_KOREAN = 1042;
constexpr LANGID LANG_RES_DUTCH = 1043;
constexpr LANGID LANG_RES_POLISH = 1045;
constexpr LANGID LANG_RES_TURKISH = 1055;
constexpr LANGID LANG_RES_ENGLISH = 2057;
constexpr LANGID LANG_RES_PORTUGUESE = 2070;

constexpr UINT IDS_FIRST = 1301;
constexpr UINT IDS_LAST = 1370;

// The system's default language as a Windows language id (primary language in
// the low 10 bits, sub-language above), derived from a locale. Locales whose
// language has no id here give 0.
LANGID LangIdFromLocale(const QLocale& locale);

// Where the system's default language comes from. The real source reads the
// process locale; tests install their own. An empty function restores it.
void SetSystemLanguageSource(std::function<LANGID()> source);
LANGID GetSystemDefaultLangID();

// Maps a system language id to the resource language whose table is used.
LANGID ResourceLanguageFor(LANGID systemLangId);

// Picks the resource language from the system's default language and makes it
// the calling thread's. Returns the resource language.
LANGID SelectUiLanguage();

// The calling thread's resource language: the one SelectUiLanguage set, or
// the system's own choice on a thread that never called it.
LANGID CurrentUiLanguage();

// Where strings come from before the tables: a test sets texts of its own
// before any window exists (an empty result keeps the table's); null restores
// the tables. A plain function, so that a lookup without one costs one load.
using UiStringSource = QString (*)(LANGID resourceLanguage, UINT id);
void SetUiStringSource(UiStringSource source);

// A string of the calling thread's language; ids that language lacks come in
// English; an id outside the table gives an empty string.
QString LoadUiString(UINT id);
// The same for a given resource language.
QString LoadUiStringFor(LANGID resourceLanguage, UINT id);
// True when the language's own table holds the id (no fallback).
bool HasOwnString(LANGID resourceLanguage, UINT id);

}  // namespace lumivo
