/*
 * Turns the system locale into a Windows-style language id, folds that id onto a language the
 * string tables hold, and loads UI strings by id. LangIdFromLocale builds the id as sub << 10 |
 * primary from the two tables below, and ResourceLanguageFor maps it to a resource language.
 * SelectUiLanguage stores that choice for the calling thread, and LoadUiString reads through it.
 * An injected function can replace the locale query, and an injected string source is asked before
 * the built-in tables.
 */
#include "res/Language.h"

#include <atomic>
#include <mutex>

#include "res/StringTable.h"

namespace lumivo {

namespace {

// Windows primary language ids and the sub-language of each territory that
// matters for the resource choice; territories not listed take sub-language 1.
struct LanguageCode {
    QLocale::Language language;
    uint16_t primary;
};

// The lookup stops at the first match; a language missing here makes LangIdFromLocale return 0.
constexpr LanguageCode kPrimary[] = {
    {QLocale::Chinese, 0x04},   {QLocale::Czech, 0x05},      {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},    {QLocale::Greek, 0x08},      {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0a},   {QLocale::Finnish, 0x0b},    {QLocale::French, 0x0c},
    {QLocale::Hebrew, 0x0d},    {QLocale::Hungarian, 0x0e},  {QLocale::Icelandic, 0x0f},
    {QLocale::Italian, 0x10},   {QLocale::Japanese, 0x11},   {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},     {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},  {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1a},  {QLocale::Slovak, 0x1b},     {QLocale::Albanian, 0x1c},
    {QLocale::Swedish, 0x1d},   {QLocale::Thai, 0x1e},       {QLocale::Turkish, 0x1f},
    {QLocale::Indonesian, 0x21}, {QLocale::Ukrainian, 0x22}, {QLocale::Slovenian, 0x24},
    {QLocale::Estonian, 0x25},  {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27},
    {QLocale::Vietnamese, 0x2a}, {QLocale::Arabic, 0x01},    {QLocale::Bulgarian, 0x02},
    {QLocale::Catalan, 0x03},
};

struct SubLanguage {
    QLocale::Language language;
    QLocale::Territory territory;
    uint16_t sub;
};

// Example: German in Switzerland gives 2 << 10 | 0x07 = 2055, which ResourceLanguageFor folds to
// 1031.
constexpr SubLanguage kSub[] = {
    {QLocale::Chinese, QLocale::Taiwan, 1},
    {QLocale::Chinese, QLocale::China, 2},
    {QLocale::Chinese, QLocale::HongKong, 3},
    {QLocale::Chinese, QLocale::Singapore, 4},
    {QLocale::Chinese, QLocale::Macao, 5},
    {QLocale::German, QLocale::Switzerland, 2},
    {QLocale::German, QLocale::Austria, 3},
    {QLocale::German, QLocale::Luxembourg, 4},
    {QLocale::German, QLocale::Liechtenstein, 5},
    {QLocale::English, QLocale::UnitedStates, 1},
    {QLocale::English, QLocale::UnitedKingdom, 2},
    {QLocale::English, QLocale::Australia, 3},
    {QLocale::English, QLocale::Canada, 4},
    {QLocale::English, QLocale::NewZealand, 5},
    {QLocale::English, QLocale::Ireland, 6},
    {QLocale::English, QLocale::SouthAfrica, 7},
    {QLocale::English, QLocale::India, 16},
    {QLocale::Spanish, QLocale::Spain, 3},  // the modern sort, as systems report it
    {QLocale::Spanish, QLocale::Mexico, 2},
    {QLocale::Spanish, QLocale::Guatemala, 4},
    {QLocale::Spanish, QLocale::CostaRica, 5},
    {QLocale::Spanish, QLocale::Panama, 6},
    {QLocale::Spanish, QLocale::DominicanRepublic, 7},
    {QLocale::Spanish, QLocale::Venezuela, 8},
    {QLocale::Spanish, QLocale::Colombia, 9},
    {QLocale::Spanish, QLocale::Peru, 10},
    {QLocale::Spanish, QLocale::Argentina, 11},
    {QLocale::Spanish, QLocale::Ecuador, 12},
    {QLocale::Spanish, QLocale::Chile, 13},
    {QLocale::Spanish, QLocale::Uruguay, 14},
    {QLocale::Spanish, QLocale::Paraguay, 15},
    {QLocale::Spanish, QLocale::Bolivia, 16},
    {QLocale::Spanish, QLocale::ElSalvador, 17},
    {QLocale::Spanish, QLocale::Honduras, 18},
    {QLocale::Spanish, QLocale::Nicaragua, 19},
    {QLocale::Spanish, QLocale::PuertoRico, 20},
    {QLocale::Spanish, QLocale::UnitedStates, 21},
    {QLocale::French, QLocale::Belgium, 2},
    {QLocale::French, QLocale::Canada, 3},
    {QLocale::French, QLocale::Switzerland, 4},
    {QLocale::French, QLocale::Luxembourg, 5},
    {QLocale::French, QLocale::Monaco, 6},
    {QLocale::Italian, QLocale::Switzerland, 2},
    {QLocale::Dutch, QLocale::Belgium, 2},
    {QLocale::Portuguese, QLocale::Brazil, 1},
    {QLocale::Portuguese, QLocale::Portugal, 2},
    {QLocale::Swedish, QLocale::Finland, 2},
};

// g_source is only touched under g_sourceLock; the string source is a plain function pointer kept
// atomic, so it is read without a lock.
std::mutex g_sourceLock;
std::function<LANGID()> g_source;
std::atomic<UiStringSource> g_stringSource{nullptr};

// 0 means SelectUiLanguage has not run on this thread; each thread has its own value.
thread_local LANGID t_uiLanguage = 0;

}  // namespace

LANGID LangIdFromLocale(const QLocale& locale) {
    const QLocale::Language language = locale.language();
    uint16_t primary = 0;
    for (const auto& entry : kPrimary) {
        if (entry.language == language) {
            primary = entry.primary;
            break;
        }
    }
    if (primary == 0)
        return 0;
    // A territory not listed takes the language's first form (Chinese: the
    // People's Republic).
    uint16_t sub = 1;
    // Example: Chinese in a territory kSub does not list gives 2 << 10 | 0x04 = 2052, which
    // ResourceLanguageFor folds to 4100.
    if (language == QLocale::Chinese)
        sub = 2;
    const QLocale::Territory territory = locale.territory();
    for (const auto& entry : kSub) {
        if (entry.language == language && entry.territory == territory) {
            sub = entry.sub;
            break;
        }
    }
    return static_cast<LANGID>((sub << 10) | primary);
}

void SetSystemLanguageSource(std::function<LANGID()> source) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_source = std::move(source);
}

LANGID GetSystemDefaultLangID() {
    std::function<LANGID()> source;
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        // The function is copied under the lock and called after the lock is released. A slow
        // source then does not block SetSystemLanguageSource, and a source that calls that
        // function does not deadlock on the non-recursive mutex.
        source = g_source;
    }
    if (source)
        return source();
    return LangIdFromLocale(QLocale::system());
}

LANGID ResourceLanguageFor(LANGID id) {
    switch (id) {
    // Each case folds one language's territory ids to the single id its table uses; for
    // Portuguese, 1046 (sub 1) and 2070 (sub 2) both go to 2070.
    case 1028: case 2052: case 3076: case 4100:
        return 4100;
    case 1029:
        return 1029;
    case 1030:
        return 1030;
    case 1031: case 2055: case 3079: case 4103: case 5127:
        return 1031;
    case 1036: case 2060: case 3084: case 4108: case 5132:
        return 1036;
    case 1040: case 2064:
        return 1040;
    case 1041:
        return 1041;
    case 1042: case 2066:
        return 1042;
    case 1043: case 2067:
        return 1043;
    case 1045:
        return 1045;
    case 1046: case 2070:
        return 2070;
    case 1055:
        return 1055;
    default:
        break;
    }
    // Spanish: 1034 + 1024 k for k = 0 to 19.
    if (id >= 1034 && id <= 1034 + 1024 * 19 && (id - 1034) % 1024 == 0)
        return 1034;
    // Every other id, 0 included, goes to 2057, the id LangIdFromLocale builds for English with
    // sub-language 2.
    return 2057;
}

LANGID SelectUiLanguage() {
    // The thread's language is the only setting there is: no platform call
    // to tell apart by version.
    t_uiLanguage = ResourceLanguageFor(GetSystemDefaultLangID());
    return t_uiLanguage;
}

LANGID CurrentUiLanguage() {
    // A thread that never called SelectUiLanguage recomputes the language on each call, so it
    // follows a changed source or locale; a thread that did call it keeps its choice.
    if (t_uiLanguage != 0)
        return t_uiLanguage;
    return ResourceLanguageFor(GetSystemDefaultLangID());
}

void SetUiStringSource(UiStringSource source) {
    g_stringSource.store(source, std::memory_order_relaxed);
}

QString LoadUiStringFor(LANGID resourceLanguage, UINT id) {
    // Lookup order is the injected source (an empty result counts as not found), then the
    // requested language's table, then the English table; the result is an empty QString when none
    // of them holds the id.
    if (const UiStringSource source = g_stringSource.load(std::memory_order_relaxed)) {
        const QString text = source(resourceLanguage, id);
        if (!text.isEmpty())
            return text;
    }
    if (const char* text = FindTableString(resourceLanguage, id))
        return QString::fromUtf8(text);
    if (const char* text = FindTableString(LANG_RES_ENGLISH, id))
        return QString::fromUtf8(text);
    return QString();
}

QString LoadUiString(UINT id) {
    return LoadUiStringFor(CurrentUiLanguage(), id);
}

bool HasOwnString(LANGID resourceLanguage, UINT id) {
    // Only the built-in table of that language is checked, not the injected source or the English
    // fallback, so the answer says whether LoadUiStringFor would have to fall back.
    return FindTableString(resourceLanguage, id) != nullptr;
}

}  // namespace lumivo
