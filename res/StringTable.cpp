// The string tables: English and Korean hold ids 1301-1370, the other eleven
// languages 1301-1358 (their messages come in English).
#include "res/StringTable.h"

#include <iterator>

namespace lumivo {

namespace {

// Ids 1355 and 1358 keep their leading blanks in every language: the button
// that shows them has a picture at its left edge.
const char* const kEnglish[] = {
    "About Lumivo",                 // 1301
    "Lumivo",                       // 1302
    "Mute",                         // 1303
    "Screen Capture",               // 1304
    "Print Screen",                 // 1305
    "Step Backward",                // 1306
    "Play/Pause",                   // 1307
    "Step Forward",                 // 1308
    "Capture Path",                 // 1309
    "OK",                           // 1310
    "Cancel",                       // 1311
    "DeInterlace",                  // 1312
    "Full Screen",                  // 1313
    "Expand Timeline",              // 1314
    "Collapse Timeline",            // 1315
    "Initialize timeline",          // 1316
    "Previous Recording",           // 1317
    "Next Recording",               // 1318
    "Fast Backward",                // 1319
    "Fast Forward",                 // 1320
    "Slow Backward",                // 1321
    "Slow Forward",                 // 1322
    "Stop",                         // 1323
    "Minimize",                     // 1324
    "Maximize",                     // 1325
    "Exit program",                 // 1326
    "Screen capture has been saved successfully.",  // 1327
    "OSD Display",                  // 1328
    "Display",                      // 1329
    "Camera Name",                  // 1330
    "Date / Time",                  // 1331
    "Description",                  // 1332
    "Path",                         // 1333
    "No write permission to the folder.",  // 1334
    "Fit Screen",                   // 1335
    "Event Alarm",                  // 1336
    "Event Tampering",              // 1337
    "Motion Detacting",             // 1338
    "Analytics",                    // 1339
    "Face Detecting",               // 1340
    "AUDIO",                        // 1341
    "Network Disconnection",        // 1342
    "Sun",                          // 1343
    "Mon",                          // 1344
    "Tus",                          // 1345
    "Wed",                          // 1346
    "Thur",                         // 1347
    "Fri",                          // 1348
    "Satur",                        // 1349
    "Month",                        // 1350
    "Day",                          // 1351
    "Hour",                         // 1352
    "Minute",                       // 1353
    "Second",                       // 1354
    "   Today",                     // 1355
    "Search Path",                  // 1356
    "Search",                       // 1357
    "               Search",        // 1358
    "There is no file in play list.",  // 1359
    "There is no data you searched.",  // 1360
    "You have failed to generate the file. Please check your file name.",  // 1361
    "Please push the play button after selecting the file on play list!",  // 1362
    "This is wrong path of file in the directory you have selected. Please specify the path of SD card.",  // 1363
    "You have succeeded to load information of SD card.",  // 1364
    "Please specify the path.",     // 1365
    "Please check the date and time range.",  // 1366
    "There is no Event searching result found.",  // 1367
    "There is no Time searching result found",  // 1368
    "Success",                      // 1369
    "Error",                        // 1370
};

// Korean holds all 70 ids, like English, and the entries carry no id comments, so position alone
// fixes each id: entry N (counting from 1) is id 1300 + N. The same text may serve two ids, such
// as "월" at 1344 and again at 1350, or "일" at 1343 and 1351. Lookups go by index, so such repeats
// never collide.
const char* const kKorean[] = {
    "Lumivo 정보",
    "Lumivo",
    "음소거",
    "화면 캡처",
    "화면 인쇄",
    "한 프레임 뒤로",
    "재생/일시정지",
    "한 프레임 앞으로",
    "캡처 경로",
    "확인",
    "취소",
    "디인터레이스",
    "전체 화면",
    "타임라인 펼치기",
    "타임라인 접기",
    "타임라인 초기화",
    "이전 녹화",
    "다음 녹화",
    "빠른 역방향 재생",
    "빠른 정방향 재생",
    "느린 역방향 재생",
    "느린 정방향 재생",
    "정지",
    "최소화",
    "최대화",
    "프로그램 종료",
    "화면 캡처를 저장했습니다.",
    "OSD 표시",
    "표시",
    "카메라 이름",
    "날짜 / 시간",
    "설명",
    "경로",
    "폴더에 쓰기 권한이 없습니다.",
    "화면에 맞춤",
    "알람 이벤트",
    "탬퍼링 이벤트",
    "움직임 감지",
    "영상 분석",
    "얼굴 감지",
    "오디오",
    "네트워크 끊김",
    "일",
    "월",
    "화",
    "수",
    "목",
    "금",
    "토",
    "월",
    "일",
    "시",
    "분",
    "초",
    "   오늘",
    "검색 경로",
    "검색",
    "               검색",
    "재생 목록에 파일이 없습니다.",
    "검색한 데이터가 없습니다.",
    "파일을 열지 못했습니다. 파일 이름을 확인하십시오.",
    "재생 목록에서 파일을 선택한 후 재생 버튼을 누르십시오!",
    "선택한 폴더의 파일 경로가 잘못되었습니다. SD 카드 경로를 지정하십시오.",
    "SD 카드 정보를 불러왔습니다.",
    "경로를 지정하십시오.",
    "날짜와 시간 범위를 확인하십시오.",
    "이벤트 검색 결과가 없습니다.",
    "시간 검색 결과가 없습니다.",
    "성공",
    "오류",
};

// German stops at id 1358, so it has 58 entries; asking it for 1359-1370 gives null from
// FindTableString. Several entries share a line here, and the line breaks mean nothing: only the
// order counts, which is why the static_asserts below check every length.
const char* const kGerman[] = {
    "Über Lumivo", "Lumivo", "Stumm", "Bildschirmfoto", "Bildschirm drucken",
    "Bild zurück", "Wiedergabe/Pause", "Bild vor", "Speicherpfad", "OK",
    "Abbrechen", "Deinterlacing", "Vollbild", "Zeitleiste aufklappen", "Zeitleiste zuklappen",
    "Zeitleiste zurücksetzen", "Vorherige Aufnahme", "Nächste Aufnahme", "Schneller Rücklauf",
    "Schneller Vorlauf", "Langsamer Rücklauf", "Langsamer Vorlauf", "Stopp", "Minimieren",
    "Maximieren", "Programm beenden", "Das Bildschirmfoto wurde gespeichert.", "OSD-Anzeige",
    "Anzeige", "Kameraname", "Datum / Uhrzeit", "Beschreibung", "Pfad",
    "Keine Schreibberechtigung für den Ordner.", "Einpassen", "Alarm", "Sabotage",
    "Bewegungserkennung", "Videoanalyse", "Gesichtserkennung", "Audio", "Netzwerkunterbrechung",
    "So", "Mo", "Di", "Mi", "Do", "Fr", "Sa",
    "Monat", "Tag", "Stunde", "Minute", "Sekunde", "   Heute", "Suchpfad", "Suchen",
    "               Suchen",
};

// French has the same 58-entry shape. Its seven day abbreviations (1343-1349) start with Sunday,
// matching the order of the English entries at those ids.
const char* const kFrench[] = {
    "À propos de Lumivo", "Lumivo", "Muet", "Capture d'écran", "Imprimer l'écran",
    "Image précédente", "Lecture/Pause", "Image suivante", "Dossier des captures", "OK",
    "Annuler", "Désentrelacement", "Plein écran", "Déplier la chronologie",
    "Replier la chronologie", "Réinitialiser la chronologie", "Enregistrement précédent",
    "Enregistrement suivant", "Retour rapide", "Avance rapide", "Retour lent", "Avance lente",
    "Arrêt", "Réduire", "Agrandir", "Quitter le programme",
    "La capture d'écran a été enregistrée.", "Affichage OSD", "Affichage", "Nom de la caméra",
    "Date / Heure", "Description", "Chemin", "Pas de droit d'écriture sur ce dossier.",
    "Ajuster à l'écran", "Alarme", "Sabotage", "Détection de mouvement", "Analyse vidéo",
    "Détection de visage", "Audio", "Déconnexion réseau",
    "Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam",
    "Mois", "Jour", "Heure", "Minute", "Seconde", "   Aujourd'hui", "Chemin de recherche",
    "Rechercher", "               Rechercher",
};

// Italian has the same 58 entries. The fifteen leading blanks of the last entry (1358) and the
// three of "   Oggi" (1355) follow the rule stated above kEnglish.
const char* const kItalian[] = {
    "Informazioni su Lumivo", "Lumivo", "Muto", "Cattura schermo", "Stampa schermo",
    "Fotogramma precedente", "Riproduci/Pausa", "Fotogramma successivo", "Cartella catture",
    "OK", "Annulla", "Deinterlacciamento", "Schermo intero", "Espandi timeline",
    "Comprimi timeline", "Reimposta timeline", "Registrazione precedente",
    "Registrazione successiva", "Indietro veloce", "Avanti veloce", "Indietro lento",
    "Avanti lento", "Stop", "Riduci a icona", "Ingrandisci", "Esci dal programma",
    "Cattura schermo salvata.", "Visualizzazione OSD", "Visualizza", "Nome telecamera",
    "Data / Ora", "Descrizione", "Percorso", "Nessun permesso di scrittura sulla cartella.",
    "Adatta allo schermo", "Allarme", "Manomissione", "Rilevamento movimento",
    "Analisi video", "Rilevamento volti", "Audio", "Disconnessione di rete",
    "Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab",
    "Mese", "Giorno", "Ora", "Minuto", "Secondo", "   Oggi", "Percorso di ricerca", "Cerca",
    "               Cerca",
};

// Japanese has 58 entries. Like Korean, it repeats a text for two ids: "月" at 1344 and 1350, "日"
// at 1343 and 1351.
const char* const kJapanese[] = {
    "Lumivo について", "Lumivo", "ミュート", "画面キャプチャ", "画面印刷",
    "コマ戻し", "再生/一時停止", "コマ送り", "キャプチャ保存先", "OK",
    "キャンセル", "インターレース解除", "全画面", "タイムラインを展開", "タイムラインを折りたたむ",
    "タイムラインを初期化", "前の録画", "次の録画", "早戻し", "早送り",
    "スロー逆再生", "スロー再生", "停止", "最小化", "最大化", "プログラムを終了",
    "画面キャプチャを保存しました。", "OSD 表示", "表示", "カメラ名", "日付 / 時刻", "説明",
    "パス", "フォルダーへの書き込み権限がありません。", "画面に合わせる", "アラーム",
    "いたずら検知", "動き検知", "映像解析", "顔検知", "音声", "ネットワーク切断",
    "日", "月", "火", "水", "木", "金", "土",
    "月", "日", "時", "分", "秒", "   今日", "検索パス", "検索", "               検索",
};

// Dutch has 58 entries in the English order. The day names again start at Sunday ("Zo").
const char* const kDutch[] = {
    "Over Lumivo", "Lumivo", "Dempen", "Schermafbeelding", "Scherm afdrukken",
    "Beeld terug", "Afspelen/Pauze", "Beeld vooruit", "Map voor opnamen", "OK",
    "Annuleren", "De-interlacing", "Volledig scherm", "Tijdlijn uitvouwen",
    "Tijdlijn samenvouwen", "Tijdlijn herstellen", "Vorige opname", "Volgende opname",
    "Snel terug", "Snel vooruit", "Langzaam terug", "Langzaam vooruit", "Stoppen",
    "Minimaliseren", "Maximaliseren", "Programma afsluiten", "De schermafbeelding is opgeslagen.",
    "OSD-weergave", "Weergave", "Cameranaam", "Datum / tijd", "Beschrijving", "Pad",
    "Geen schrijfrechten voor de map.", "Passend maken", "Alarm", "Sabotage",
    "Bewegingsdetectie", "Videoanalyse", "Gezichtsdetectie", "Audio", "Netwerkonderbreking",
    "Zo", "Ma", "Di", "Wo", "Do", "Vr", "Za",
    "Maand", "Dag", "Uur", "Minuut", "Seconde", "   Vandaag", "Zoekpad", "Zoeken",
    "               Zoeken",
};

// Polish has 58 entries. The non-ASCII letters sit directly in the literals, so each one is stored
// in this source file's encoding.
const char* const kPolish[] = {
    "O programie Lumivo", "Lumivo", "Wycisz", "Zrzut ekranu", "Drukuj ekran",
    "Klatka wstecz", "Odtwórz/Pauza", "Klatka naprzód", "Folder zrzutów", "OK",
    "Anuluj", "Usuwanie przeplotu", "Pełny ekran", "Rozwiń oś czasu", "Zwiń oś czasu",
    "Resetuj oś czasu", "Poprzednie nagranie", "Następne nagranie", "Szybko wstecz",
    "Szybko naprzód", "Wolno wstecz", "Wolno naprzód", "Zatrzymaj", "Minimalizuj",
    "Maksymalizuj", "Zamknij program", "Zrzut ekranu został zapisany.", "Wyświetlanie OSD",
    "Wyświetl", "Nazwa kamery", "Data / godzina", "Opis", "Ścieżka",
    "Brak uprawnień do zapisu w folderze.", "Dopasuj do ekranu", "Alarm", "Sabotaż",
    "Wykrywanie ruchu", "Analiza obrazu", "Wykrywanie twarzy", "Dźwięk", "Rozłączenie sieci",
    "Nd", "Pn", "Wt", "Śr", "Cz", "Pt", "So",
    "Miesiąc", "Dzień", "Godzina", "Minuta", "Sekunda", "   Dziś", "Ścieżka wyszukiwania",
    "Szukaj", "               Szukaj",
};

// Turkish has 58 entries. Unlike most tables it gives its own text for 1310 ("Tamam"), so a
// maintainer cannot assume id 1310 is "OK" in every language.
const char* const kTurkish[] = {
    "Lumivo Hakkında", "Lumivo", "Sessiz", "Ekran Görüntüsü", "Ekranı Yazdır",
    "Kare Geri", "Oynat/Duraklat", "Kare İleri", "Görüntü Klasörü", "Tamam",
    "İptal", "Deinterlace", "Tam Ekran", "Zaman Çizelgesini Genişlet",
    "Zaman Çizelgesini Daralt", "Zaman Çizelgesini Sıfırla", "Önceki Kayıt", "Sonraki Kayıt",
    "Hızlı Geri", "Hızlı İleri", "Yavaş Geri", "Yavaş İleri", "Durdur", "Küçült",
    "Büyüt", "Programdan Çık", "Ekran görüntüsü kaydedildi.", "OSD Gösterimi", "Göster",
    "Kamera Adı", "Tarih / Saat", "Açıklama", "Yol", "Klasöre yazma izni yok.",
    "Ekrana Sığdır", "Alarm", "Sabotaj", "Hareket Algılama", "Video Analizi",
    "Yüz Algılama", "Ses", "Ağ Bağlantısı Kesildi",
    "Paz", "Pzt", "Sal", "Çar", "Per", "Cum", "Cmt",
    "Ay", "Gün", "Saat", "Dakika", "Saniye", "   Bugün", "Arama Yolu", "Ara",
    "               Ara",
};

// Czech has 58 entries, registered under LANG_RES_CZECH in kTables below.
const char* const kCzech[] = {
    "O aplikaci Lumivo", "Lumivo", "Ztlumit", "Snímek obrazovky", "Tisk obrazovky",
    "O snímek zpět", "Přehrát/Pozastavit", "O snímek vpřed", "Složka snímků", "OK",
    "Zrušit", "Odstranit prokládání", "Celá obrazovka", "Rozbalit časovou osu",
    "Sbalit časovou osu", "Obnovit časovou osu", "Předchozí záznam", "Další záznam",
    "Rychle zpět", "Rychle vpřed", "Pomalu zpět", "Pomalu vpřed", "Zastavit",
    "Minimalizovat", "Maximalizovat", "Ukončit program", "Snímek obrazovky byl uložen.",
    "Zobrazení OSD", "Zobrazit", "Název kamery", "Datum / čas", "Popis", "Cesta",
    "Do složky nelze zapisovat.", "Přizpůsobit obrazovce", "Alarm", "Sabotáž",
    "Detekce pohybu", "Analýza obrazu", "Detekce obličeje", "Zvuk", "Odpojení sítě",
    "Ne", "Po", "Út", "St", "Čt", "Pá", "So",
    "Měsíc", "Den", "Hodina", "Minuta", "Sekunda", "   Dnes", "Cesta hledání", "Hledat",
    "               Hledat",
};

// Danish has 58 entries, registered under LANG_RES_DANISH.
const char* const kDanish[] = {
    "Om Lumivo", "Lumivo", "Lydløs", "Skærmbillede", "Udskriv skærm",
    "Billede tilbage", "Afspil/Pause", "Billede frem", "Mappe til skærmbilleder", "OK",
    "Annuller", "Deinterlace", "Fuld skærm", "Udvid tidslinje", "Skjul tidslinje",
    "Nulstil tidslinje", "Forrige optagelse", "Næste optagelse", "Hurtigt tilbage",
    "Hurtigt frem", "Langsomt tilbage", "Langsomt frem", "Stop", "Minimer", "Maksimer",
    "Afslut program", "Skærmbilledet er gemt.", "OSD-visning", "Vis", "Kameranavn",
    "Dato / tid", "Beskrivelse", "Sti", "Ingen skriveadgang til mappen.", "Tilpas til skærm",
    "Alarm", "Sabotage", "Bevægelsesregistrering", "Videoanalyse", "Ansigtsgenkendelse",
    "Lyd", "Netværksafbrydelse",
    "Søn", "Man", "Tir", "Ons", "Tor", "Fre", "Lør",
    "Måned", "Dag", "Time", "Minut", "Sekund", "   I dag", "Søgesti", "Søg",
    "               Søg",
};

// Portuguese has 58 entries, registered under LANG_RES_PORTUGUESE (2070).
const char* const kPortuguese[] = {
    "Acerca do Lumivo", "Lumivo", "Sem som", "Captura de ecrã", "Imprimir ecrã",
    "Imagem anterior", "Reproduzir/Pausa", "Imagem seguinte", "Pasta de capturas", "OK",
    "Cancelar", "Desentrelaçar", "Ecrã inteiro", "Expandir cronologia", "Recolher cronologia",
    "Repor cronologia", "Gravação anterior", "Gravação seguinte", "Recuo rápido",
    "Avanço rápido", "Recuo lento", "Avanço lento", "Parar", "Minimizar", "Maximizar",
    "Sair do programa", "A captura de ecrã foi guardada.", "Mostrar OSD", "Mostrar",
    "Nome da câmara", "Data / Hora", "Descrição", "Caminho",
    "Sem permissão de escrita na pasta.", "Ajustar ao ecrã", "Alarme", "Sabotagem",
    "Deteção de movimento", "Análise de vídeo", "Deteção de rosto", "Áudio",
    "Desconexão de rede",
    "Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb",
    "Mês", "Dia", "Hora", "Minuto", "Segundo", "   Hoje", "Caminho de pesquisa",
    "Pesquisar", "               Pesquisar",
};

// Chinese has 58 entries, registered under LANG_RES_CHINESE (4100). Like Japanese, it repeats "日"
// at 1343 and 1351.
const char* const kChinese[] = {
    "关于 Lumivo", "Lumivo", "静音", "屏幕截图", "打印屏幕",
    "上一帧", "播放/暂停", "下一帧", "截图保存路径", "确定",
    "取消", "去隔行", "全屏", "展开时间轴", "收起时间轴",
    "重置时间轴", "上一个录像", "下一个录像", "快退", "快进",
    "慢退", "慢放", "停止", "最小化", "最大化", "退出程序",
    "屏幕截图已保存。", "OSD 显示", "显示", "摄像机名称", "日期 / 时间", "描述", "路径",
    "没有该文件夹的写入权限。", "适应屏幕", "报警事件", "防破坏事件", "移动侦测",
    "智能分析", "人脸检测", "音频", "网络断开",
    "日", "一", "二", "三", "四", "五", "六",
    "月", "日", "时", "分", "秒", "   今天", "搜索路径", "搜索", "               搜索",
};

// A Table ties one resource language to its array of texts. Entry i is id IDS_FIRST + i, and ids
// at or past IDS_FIRST + count are missing from that language.
struct Table {
    LANGID language;
    // The pointer points into one of the static arrays above, which live for the whole program, so
    // a Table owns nothing and copying it is cheap.
    const char* const* texts;
    // The number of entries, taken from the array's own length by MakeTable rather than written by
    // hand.
    size_t count;
};

// The array is taken by reference, so N is deduced from its declared length. A pointer argument
// would not compile, which keeps count tied to the real size of the array.
template <size_t N>
constexpr Table MakeTable(LANGID language, const char* const (&texts)[N]) {
    return Table{language, texts, N};
}

// The full range runs through id 1370, the last id declared in Language.h. Adding an id there
// means extending English and Korean and this count together.
constexpr UINT kFullCount = IDS_LAST - IDS_FIRST + 1;  // 70
// The shorter tables end at id 1358, the padded search label, so every message from 1359 on exists
// only in English and Korean.
constexpr UINT kShortCount = 1358 - IDS_FIRST + 1;      // 58

// A table one entry short or one entry long fails the build here instead of shifting ids. Without
// this check, dropping the entry for 1340 would make a lookup of 1341 return the text meant for
// 1342, and so on to the end of the table.
static_assert(std::size(kEnglish) == kFullCount);
static_assert(std::size(kKorean) == kFullCount);
// Each short table must hold exactly 58 entries. One that gains a translated message at 1359 must
// have its assert raised to the matching count.
static_assert(std::size(kGerman) == kShortCount);
static_assert(std::size(kFrench) == kShortCount);
static_assert(std::size(kItalian) == kShortCount);
static_assert(std::size(kJapanese) == kShortCount);
static_assert(std::size(kDutch) == kShortCount);
static_assert(std::size(kPolish) == kShortCount);
static_assert(std::size(kTurkish) == kShortCount);
static_assert(std::size(kCzech) == kShortCount);
static_assert(std::size(kDanish) == kShortCount);
static_assert(std::size(kPortuguese) == kShortCount);
static_assert(std::size(kChinese) == kShortCount);

// Thirteen tables, each language listed once. FindTableString scans them in order and stops at the
// first match, so their order has no effect on results unless a language were listed twice, in
// which case the earlier entry would win. LANG_RES_SPANISH has no entry here.
const Table kTables[] = {
    MakeTable(LANG_RES_CZECH, kCzech),
    MakeTable(LANG_RES_DANISH, kDanish),
    MakeTable(LANG_RES_GERMAN, kGerman),
    MakeTable(LANG_RES_FRENCH, kFrench),
    MakeTable(LANG_RES_ITALIAN, kItalian),
    MakeTable(LANG_RES_JAPANESE, kJapanese),
    MakeTable(LANG_RES_KOREAN, kKorean),
    MakeTable(LANG_RES_DUTCH, kDutch),
    MakeTable(LANG_RES_POLISH, kPolish),
    MakeTable(LANG_RES_TURKISH, kTurkish),
    MakeTable(LANG_RES_ENGLISH, kEnglish),
    MakeTable(LANG_RES_PORTUGUESE, kPortuguese),
    MakeTable(LANG_RES_CHINESE, kChinese),
};

}  // namespace

// Finds the language's table by a linear scan, then indexes it by id - IDS_FIRST. For example, id
// 1365 gives index 64: in English (count 70) that is "Please specify the path.", while in German
// (count 58) it gives null. Nothing falls back to another language here.
const char* FindTableString(LANGID resourceLanguage, UINT id) {
    // The range check must come first: id and IDS_FIRST are unsigned, so for an id below 1301 the
    // subtraction would wrap to a huge index.
    if (id < IDS_FIRST || id > IDS_LAST)
        return nullptr;
    for (const Table& table : kTables) {
        if (table.language != resourceLanguage)
            continue;
        // Because of the check above, the index is always in 0-69. It is still compared with the
        // table's own count, because the short tables stop at 57.
        const size_t index = id - IDS_FIRST;
        // Returns on the first matching table whether or not it holds the id, so another table is
        // never tried.
        return index < table.count ? table.texts[index] : nullptr;
    }
    // Reached only for a language with no table, such as LANG_RES_SPANISH, or a raw system
    // language id that is not one of the resource ids.
    return nullptr;
}

// 13, the number of entries in kTables, fixed at compile time.
size_t StringTableCount() {
    return std::size(kTables);
}

// An index past the end gives language 0 and lastId 0 instead of reading outside kTables. Callers
// looping from 0 to StringTableCount() never see it.
StringTableInfo StringTableAt(size_t index) {
    if (index >= std::size(kTables))
        return StringTableInfo{0, 0};
    const Table& table = kTables[index];
    // The last id a table holds is its first id plus its length minus one: English 1301 + 70 - 1 =
    // 1370, German 1301 + 58 - 1 = 1358. The count is at most 70, so the cast to UINT cannot lose
    // anything.
    return StringTableInfo{table.language, static_cast<UINT>(IDS_FIRST + table.count - 1)};
}

}  // namespace lumivo
