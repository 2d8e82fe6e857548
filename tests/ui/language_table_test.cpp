/*
 * Checks how a system language id becomes a resource language and how UI strings are looked up.
 * ResourceLanguageFor and LangIdFromLocale are tested as plain mappings. SelectUiLanguage,
 * CurrentUiLanguage and LoadUiString read a replaceable system-language source and keep a choice
 * per thread. LoadUiStringFor and HasOwnString look into a named table, where ids a table lacks
 * fall back to the English text. Tests may swap the source, and the fixture puts the real one back
 * after each.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <thread>

#include "res/Language.h"
#include "res/StringTable.h"

using namespace lumivo;

namespace {

// Restores the real system-language source after each test.
class LanguageTest : public ::testing::Test {
protected:
    // Passing an empty function goes back to the real source, the same call
    // RealSourceReadsTheProcessLocale makes; without it a stubbed language would carry into later
    // tests.
    void TearDown() override { SetSystemLanguageSource({}); }
    // The id is captured by value, so the stub keeps returning it after the caller's variable is
    // gone.
    static void UseSystemLanguage(LANGID id) {
        SetSystemLanguageSource([id] { return id; });
    }
};

// The eleven languages whose tables end at id 1358; their ids above it read back the English text.
const LANGID kShortTables[] = {LANG_RES_CZECH,   LANG_RES_DANISH, LANG_RES_GERMAN,
                               LANG_RES_FRENCH,  LANG_RES_ITALIAN, LANG_RES_JAPANESE,
                               LANG_RES_DUTCH,   LANG_RES_POLISH,  LANG_RES_TURKISH,
                               LANG_RES_PORTUGUESE, LANG_RES_CHINESE};

TEST_F(LanguageTest, SystemLanguageMapsToResourceLanguage) {
    struct Case {
        LANGID system;
        LANGID resource;
    };
    // Pairs of system id and expected resource id. Ids with no table of their own, including 0 and
    // 0xFFFF, land on 2057, and 1046 maps to 2070 rather than to itself.
    const Case cases[] = {
        {1028, 4100}, {2052, 4100}, {3076, 4100}, {4100, 4100}, {5124, 2057},
        {1029, 1029}, {1030, 1030},
        {1031, 1031}, {2055, 1031}, {3079, 1031}, {4103, 1031}, {5127, 1031},
        {1036, 1036}, {2060, 1036}, {3084, 1036}, {4108, 1036}, {5132, 1036}, {6156, 2057},
        {1040, 1040}, {2064, 1040}, {1041, 1041}, {1042, 1042}, {2066, 1042},
        {1043, 1043}, {2067, 1043}, {1045, 1045}, {1046, 2070}, {2070, 2070},
        {1055, 1055},
        {1033, 2057}, {2057, 2057}, {1049, 2057}, {0, 2057}, {0xFFFF, 2057},
        {20490, 1034}, {21514, 2057}, {1035, 2057},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourceLanguageFor(c.system), c.resource) << "system language " << c.system;
    // 1034 plus a multiple of 1024 keeps the same low ten bits, and all twenty such ids up to
    // 20490 must map to 1034; the next one, 21514 = 1034 + 1024 * 20, falls to 2057 in the case
    // list above.
    for (int k = 0; k <= 19; ++k)
        EXPECT_EQ(ResourceLanguageFor(static_cast<LANGID>(1034 + 1024 * k)), 1034) << "k " << k;
}

TEST_F(LanguageTest, LocaleGivesWindowsLanguageId) {
    struct Case {
        const char* locale;
        LANGID id;
    };
    const Case cases[] = {
        {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"pt_BR", 1046}, {"pt_PT", 2070},
        {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"ko_KR", 1042},
        {"ja_JP", 1041}, {"en_US", 1033}, {"en_GB", 2057}, {"es_ES", 3082}, {"es_MX", 2058},
        {"es_US", 21514}, {"fr_FR", 1036}, {"fr_CA", 3084}, {"it_CH", 2064}, {"nl_BE", 2067},
        {"pl_PL", 1045}, {"tr_TR", 1055}, {"cs_CZ", 1029}, {"da_DK", 1030}, {"ru_RU", 1049},
    };
    // Each locale's country part picks among the ids of one language, so de_DE, de_CH and de_AT
    // give three different ids.
    for (const Case& c : cases)
        EXPECT_EQ(LangIdFromLocale(QLocale(QString::fromLatin1(c.locale))), c.id) << c.locale;
    // The C locale must still resolve to the English table once passed through
    // ResourceLanguageFor.
    EXPECT_EQ(ResourceLanguageFor(LangIdFromLocale(QLocale::c())), LANG_RES_ENGLISH);
}

TEST_F(LanguageTest, SelectionBelongsToTheCallingThread) {
    // SelectUiLanguage reads the source once and fixes the result for this thread; 2055 resolves
    // to the German table, whose text for id 1323 is checked.
    UseSystemLanguage(2055);  // Swiss German
    EXPECT_EQ(SelectUiLanguage(), LANG_RES_GERMAN);
    EXPECT_EQ(LoadUiString(1323), QStringLiteral("Stopp"));

    // The system language changes; this thread keeps its choice, another
    // thread that never chose follows the system.
    UseSystemLanguage(1042);
    // The source now returns 1042, but this thread has already chosen, so its current language
    // stays German.
    EXPECT_EQ(CurrentUiLanguage(), LANG_RES_GERMAN);
    LANGID other = 0;
    QString otherText;
    // A fresh thread has made no choice, so CurrentUiLanguage and LoadUiString on it follow the
    // source as it is now; join orders the thread's writes to the captured locals before the
    // checks below.
    std::thread([&] {
        other = CurrentUiLanguage();
        otherText = LoadUiString(1323);
    }).join();
    EXPECT_EQ(other, LANG_RES_KOREAN);
    EXPECT_EQ(otherText, QStringLiteral("정지"));

    // A second SelectUiLanguage call replaces this thread's earlier choice.
    UseSystemLanguage(1033);
    EXPECT_EQ(SelectUiLanguage(), LANG_RES_ENGLISH);
    EXPECT_EQ(LoadUiString(1323), QStringLiteral("Stop"));
}

TEST_F(LanguageTest, RealSourceReadsTheProcessLocale) {
    SetSystemLanguageSource({});
    // GetSystemDefaultLangID goes through the installed source, so with none installed it must
    // agree with the process locale.
    EXPECT_EQ(GetSystemDefaultLangID(), LangIdFromLocale(QLocale::system()));
}

TEST_F(LanguageTest, EnglishTextsAreExact) {
    const char* const expected[] = {
        "About Lumivo", "Lumivo", "Mute", "Screen Capture", "Print Screen", "Step Backward",
        "Play/Pause", "Step Forward", "Capture Path", "OK", "Cancel", "DeInterlace",
        "Full Screen", "Expand Timeline", "Collapse Timeline", "Initialize timeline",
        "Previous Recording", "Next Recording", "Fast Backward", "Fast Forward",
        "Slow Backward", "Slow Forward", "Stop", "Minimize", "Maximize", "Exit program",
        "Screen capture has been saved successfully.", "OSD Display", "Display",
        "Camera Name", "Date / Time", "Description", "Path",
        "No write permission to the folder.", "Fit Screen", "Event Alarm",
        "Event Tampering", "Motion Detacting", "Analytics", "Face Detecting", "AUDIO",
        "Network Disconnection", "Sun", "Mon", "Tus", "Wed", "Thur", "Fri", "Satur",
        "Month", "Day", "Hour", "Minute", "Second", "   Today", "Search Path", "Search",
        "               Search", "There is no file in play list.",
        "There is no data you searched.",
        "You have failed to generate the file. Please check your file name.",
        "Please push the play button after selecting the file on play list!",
        "This is wrong path of file in the directory you have selected. Please specify "
        "the path of SD card.",
        "You have succeeded to load information of SD card.", "Please specify the path.",
        "Please check the date and time range.", "There is no Event searching result found.",
        "There is no Time searching result found", "Success", "Error",
    };
    // Ties the list length to the id range, so an id added without its text fails to compile.
    // expected[id - IDS_FIRST] indexes from zero: Stop, the 23rd entry, is id 1323 as loaded in
    // the thread test, and Error, the 70th, is 1370.
    static_assert(std::size(expected) == IDS_LAST - IDS_FIRST + 1);
    for (UINT id = IDS_FIRST; id <= IDS_LAST; ++id)
        EXPECT_EQ(LoadUiStringFor(LANG_RES_ENGLISH, id).toStdString(), expected[id - IDS_FIRST])
            << "id " << id;
}

TEST_F(LanguageTest, KoreanHoldsEveryId) {
    for (UINT id = IDS_FIRST; id <= IDS_LAST; ++id) {
        EXPECT_TRUE(HasOwnString(LANG_RES_KOREAN, id)) << "id " << id;
        EXPECT_FALSE(LoadUiStringFor(LANG_RES_KOREAN, id).isEmpty()) << "id " << id;
    }
    // 1370, the last id, is checked against a known Korean text.
    EXPECT_EQ(LoadUiStringFor(LANG_RES_KOREAN, 1370), QStringLiteral("오류"));
}

TEST_F(LanguageTest, ElevenLanguagesStopAt1358AndFallBackToEnglish) {
    for (LANGID lang : kShortTables) {
        for (UINT id = IDS_FIRST; id <= 1358; ++id) {
            EXPECT_TRUE(HasOwnString(lang, id)) << lang << " id " << id;
            EXPECT_FALSE(LoadUiStringFor(lang, id).isEmpty()) << lang << " id " << id;
        }
        // Above 1358 the table holds no entry of its own, and LoadUiStringFor gives exactly the
        // English string instead.
        for (UINT id = 1359; id <= IDS_LAST; ++id) {
            EXPECT_FALSE(HasOwnString(lang, id)) << lang << " id " << id;
            EXPECT_EQ(LoadUiStringFor(lang, id), LoadUiStringFor(LANG_RES_ENGLISH, id))
                << lang << " id " << id;
        }
        // The tooltips are translated, not copied.
        EXPECT_NE(LoadUiStringFor(lang, 1317), LoadUiStringFor(LANG_RES_ENGLISH, 1317)) << lang;
        // Blanks that keep the text clear of the button's picture stay.
        EXPECT_TRUE(LoadUiStringFor(lang, 1355).startsWith(QStringLiteral("   "))) << lang;
        // Id 1355 must begin with exactly three blanks and id 1358 with exactly fifteen, the same
        // padding as the English Today and Search texts.
        EXPECT_FALSE(LoadUiStringFor(lang, 1355).startsWith(QStringLiteral("    "))) << lang;
        EXPECT_TRUE(LoadUiStringFor(lang, 1358).startsWith(QString(15, QLatin1Char(' ')))) << lang;
        EXPECT_FALSE(LoadUiStringFor(lang, 1358).startsWith(QString(16, QLatin1Char(' ')))) << lang;
    }
    // The eleven short tables plus Korean and English make thirteen.
    EXPECT_EQ(StringTableCount(), 13u);
}

TEST_F(LanguageTest, SpanishAndUnknownIdsFallBack) {
    // 3082 selects LANG_RES_SPANISH, yet every id in range reads back the English text.
    UseSystemLanguage(3082);
    EXPECT_EQ(SelectUiLanguage(), LANG_RES_SPANISH);
    for (UINT id = IDS_FIRST; id <= IDS_LAST; ++id)
        EXPECT_EQ(LoadUiString(id), LoadUiStringFor(LANG_RES_ENGLISH, id)) << "id " << id;
    // Ids just outside IDS_FIRST..IDS_LAST give an empty string, not a fallback, in any language.
    EXPECT_TRUE(LoadUiString(1300).isEmpty());
    EXPECT_TRUE(LoadUiString(1371).isEmpty());
    EXPECT_TRUE(LoadUiStringFor(LANG_RES_KOREAN, 1371).isEmpty());
}

}  // namespace
