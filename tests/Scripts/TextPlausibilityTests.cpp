// The rules by which plain-text import weighs a reading, each on text as it is written (no sign
// of a wrong reading) and on text as a wrong reading shows it (a sign).
#include "Scripts/TextPlausibility.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

using TextPlausibility::assess;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(TextPlausibility, signsOfAWrongReading) {
    struct Case {
        const char* rule;
        const char* written;  // nullptr where the misreading alone tells the rule
        const char* misread;
    };
    const Case cases[] = {
        {"letter after a letter of another writing system", "we’ll", "weג€™ll"},
        {"ASCII letters after another alphabet (économie in Windows-1251)", "économie", "йconomie"},
        {"ASCII letters after a Hebrew prefix or inside Japanese", "בGoogle iPhoneとiPad", nullptr},
        {"punctuation of another writing system touching a letter; Chinese and Japanese commas, full stops and bracket pairs "
         "against ASCII words (code page 850's \"für\" in Shift JIS)",
         "日傭、Gale。 卦「Gerald」。", "f〉r"},
        {"a Chinese closing bracket after an ASCII letter where none opened (code page 850's \"Agustín\" in Big5)", nullptr, "Agust》"},
        {"rare ideograph after Latin", "Windows版", "Kaffee丂"},
        {"mark on a letter of another writing system", "שָׁלוֹם", "Bׁ"},
        {"Thai mark on a vowel", "ไม่", "ไ่ม"},
        {"two vowel points on one letter", "בָּ", "בָֹ"},
        {"two short vowels on one Arabic letter", "بَيْت", "بَْيت"},
        {"two Thai vowels on one consonant", "กิน", "กิึน"},
        {"two tone marks on one Thai consonant (Arabic in ISO 8859-6 read as Windows-874)", "น้ำใจ", "วไฬ๊่"},
        {"kana and Hangul in one word (Greek in Windows-1253 read as Johab)", "ソウル 서울 漢字かな 國語를", "컬功雩オ"},
        {"a bracket of Chinese and Japanese, or a full-width square or curly one, closing where none opened (Thai in Windows-874 "
         "read as EUC-TW); a list's number closes with a full-width parenthesis",
         "「ガラス」【注意】｛甲｝\n1）第一", "｝弩湟【珊"},
        {"a Thai vowel after its consonant's tone mark", "ที่นี่", "สัฮ๊ี"},
        {"a Thai vowel written after its consonant, with no consonant before it (Persian in ISO 8859-6 read as Windows-874)",
         "น้ำ ป่า เกาะ ผัวะ ฤๅ", "ำวัวิสัว"},
        {"sin dot off shin", "שִׂים", "נׂר"},
        {"point after a geresh", "ג׳ירפה", "ב׳ֵ"},
        {"punctuation or symbol glued inside a word (Polish in ISO-8859-2 read as Latin-1)", "wątpliwości", "w±tpliwo¶ci"},
        {"symbol touching a word", "Kosten 5 €", "Kosten¤"},
        {"symbol glued to a word through an apostrophe (code page 852's Albanian in Windows-1252)", "l'€ 5", "€'hipotekare"},
        {"per mille sign after a word (Albanian ë in code page 852 read as Windows-1252)", "Rritja ishte 5‰.", "ekologjis‰."},
        {"micro sign ending a word (Guarani ĩ in ISO-8859-10 read as Latin-1)", "Die Schicht ist 5 µm dick, ein µ-Meson", "pycha'µ 1081"},
        {"micro sign ending the text", nullptr, "Nde pycha'µ"},
        {"micro sign after a letter", nullptr, "Kilµm"},
        {"dagger before a word (Estonian Ü in a Mac code page read as Windows-1250)", "Smith† and Jones‡", "†likool"},
        {"symbol between two ideographs", "日本語 ¥1000", "日本¤語"},
        {"box drawing beside a letter (UTF-8 król read in code page 437)", "┌──┐", "kr├│l"},
        {"box drawing glued to digits", "│ 12 │ 34 │", "12┼34"},
        {"digit of another writing system inside a word", "١٢٣", "Nr٣"},
        {"final form before a letter of its word", "שלום", "םולש"},
        {"letter with a final form ending a word", "שלום λόγος", "ρεσ"},
        {"letter with a final form at a full stop", "שלום.", "שלומ."},
        {"Hebrew kept in visual order, two words or more opened by their final forms; one such word is a chance reading "
         "(ISO 8859-6's \"يقصون\" in Windows-1255)",
         "עודי אל ןוכדע ןמז", "ךגױטזה"},
        {"final forms of both orders in one text", nullptr, "ןוכדע ןמז שלום"},
        {"Thai vowel with no consonant after it", "เรา", "เา"},
        {"Thai vowel ending the text", "เรา", "ส่ฟโ"},
        {"small kana after no kana", "しゃしん", "漢ゃ"},
        {"iteration mark after a kana of the other syllabary", "こゝろ", "カゝ"},
        {"letter more than three times in a row", "Ааа", "ÍÍÍÍ"},
        {"letter at every other place", "Ананас", "ÊÇÊÇÊÇ"},
        {"trigram for the third time in a word (EUC-TW read as Cyrillic); its ASCII letters make trigrams too",
         "Ананас, pääkäyttäjä", "ОнгЁОнгхОнг"},
        {"one letter beyond ASCII two in five of the letters or more, as a lead byte of UTF-8 read in a code page is; an "
         "ASCII letter may be",
         "Alas, a bad day, and “small” at that.", "été été été été été été été été"},
        {"a third of a short line's letters one letter beyond ASCII", "аппаратная плавающая запятая,", nullptr},
        {"an ordinal indicator after a word longer than an abbreviation (Latvian in code page 775 read as code page 850)",
         "nº 5, Nº 6, 1º lugar, 2ª vez, n.º 3, Sr.ª Silva, Exª, (nº 2)", "vilktª ar"},
        {"an ordinal indicator after letters beyond ASCII (code page 866's Russian read as code page 850)", nullptr, "õáº«"},
        {"an ordinal indicator after a word that no white space opens", nullptr, "%sª"},
        {"an ordinal indicator before a letter (Azerbaijani in code page 857 read as code page 850)", nullptr, "Aºac"},
        {"a capital beyond ASCII alone as a word, but where a sentence begins, a quotation's too (code page 850's Italian "
         "\"è\" read as Windows-1252)",
         "Í dag. 'Í lagi' hnappur", "il percorso '%s' Š nell'indice"},
        {"Latin letters of two alphabets in one word", "Þjóðleikhúsið", "Şjóğleikhúsiğ"},
        {"Latin letter of no language's alphabet (ŉ, kept for compatibility)", "Straße", "Straŉe"},
        {"Cyrillic letters no one alphabet holds", "Билетите са в ъгъла", "Ѓилетите са в ъгъла"},
        {"full-width Latin beside an ASCII letter", "ＡＩとＩｏＴ", "Thｃtre"},
        {"ideographs each alone inside Latin words (Spanish in UTF-8 read as GB 18030)", "在iPhone和iPad上用Windows版", "Y茅benes cardioloch铆a"},
        {"ideographs most of them alone inside Latin words (Galician in GBK read as Big5)", "用python的pandas做数据分析",
         "Coalici車n oper芍bel Jos谷"},
        {"¡ or ¿ closing a word (ISO 8859-13's quotation marks read as Latin-1)", "¡Hola! ¿Qué tal?", "korngul, ¡myntenhet dramatisering¡."},
        {"two accented Greek letters in a row (Cyrillic in ISO-8859-5 read as ISO 8859-7)", "το όνομά μου είναι Ναυσικά", "Ναβήέφο"},
        {"capitals after a small letter again and again in a word that begins with a small one (Greek in code page 737 read as "
         "code page 866)",
         "ГосДума, РусГидро и вКонтакте", "мзжйлЮихЭждлШа"},
        {"a bullet glued to a small letter or one of no case (Mac Cyrillic read as Windows-1255)", "• Élément, •Émile, •Item", "•אְאכטְא"},
        {"a bullet glued to the end of a word (code page 850's \"può\" read as Windows-1252)", "• primo • secondo", "pu•"},
        {"Thai's bullet glued to the end of a word (EUC-JP read as Windows-874)", "๏ บทที่หนึ่ง ๏ บทที่สอง", "สธท๏1"},
        {"a spacing accent opening a word (EUC-JP's Guarani read as Windows-1257)", "the ¸ under a c, the ¨ over an e", "¸«Šak"},
        {"ideographs each alone between Hangul syllables (GBK read as Korean)", "大韓民國의 國語를 배우다", "랑랗빎禱엊鬼긱포"},
        {"ideographs two by two between Hangul syllables (GBK read as UHC)", "大韓民國의 國語를 배우다", "屑퍽口뒈、牧祗，꽈괩蠟例빽。"},
        {"syllables and ideographs in turn in one word (Mac Cyrillic read as UHC)", "大韓民國의 國語를 배우다", "茁장循쟎經svampet"},
    };
    for (const Case& c : cases) {
        if (c.written) {
            EXPECT_EQ(assess(text(c.written)).signs, 0) << c.rule << ": " << c.written;
        }
        if (c.misread) {
            EXPECT_GT(assess(text(c.misread)).signs, 0) << c.rule << ": " << c.misread;
        }
    }
}

// Quotation marks, dashes and an ellipsis where text puts them cost what letters cost: read as
// letters glued to the words, they are no cheaper.
TEST(TextPlausibility, punctuationWhereTextPutsItCostsWhatLettersCost) {
    struct Case { const char* punctuated; const char* asLetters; };
    const Case cases[] = {
        {"die “vragmotor” is hier", "die ôvragmotorö is hier"},   // Windows-1252 read as code page 850
        {"Silwerbromide – statighede", "Silwerbromide û statighede"},
        {"Nashua pipet… Gedig", "Nashua pipetà Gedig"},
        {"«effilage» et", "Ťeffilageť et"},
    };
    for (const Case& c : cases) {
        EXPECT_LE(assess(text(c.punctuated)).bits, assess(text(c.asLetters)).bits) << c.punctuated;
    }
    // Out of place, it costs more than a letter.
    EXPECT_GT(assess(text("forzha– foblañ")).bits, assess(text("forzhañ foblañ")).bits);
    // The zero-width non-joiner between two Persian letters costs what a letter does; between
    // Latin ones, or before a space, as a symbol, more.
    EXPECT_EQ(assess(text("کتاب‌ها")).bits, assess(text("کتابیها")).bits);
    EXPECT_GT(assess(text("abc‌def")).bits, assess(text("abcxdef")).bits);
    EXPECT_GT(assess(text("کتاب‌ ها")).bits, assess(text("کتابی ها")).bits);
    // The Hebrew maqaf after a Hebrew letter, before the word it joins, costs what a letter does.
    EXPECT_EQ(assess(text("בית־ספר")).bits, assess(text("ביתאספר")).bits);
    EXPECT_GT(assess(text("בית ־ספר")).bits, assess(text("בית אספר")).bits);
    EXPECT_GT(assess(text("בית־ ספר")).bits, assess(text("ביתא ספר")).bits);
    // The degree sign for the numero, after a letter alone, before a number, its placeholder or
    // a bracket, costs what punctuation does; after a word, or before one, as a symbol, more.
    for (const char* numero : {"n° %d", "[N°]", "n°5", "N° 12"}) {
        EXPECT_EQ(assess(text(numero)).bits, assess(text(numero).replace(u'°', u'¶')).bits) << numero;
    }
    EXPECT_GT(assess(text("nx° %d")).bits, assess(text("nx¶ %d")).bits);
    // So does the copyright sign between white space or opening the text; glued to anything, as a
    // symbol, more.
    for (const char* copyright : {"Copyright © 2022", "© Trent Waddington"}) {
        EXPECT_EQ(assess(text(copyright)).bits, assess(text(copyright).replace(u'©', u'¶')).bits) << copyright;
    }
    EXPECT_GT(assess(text("Copyright ©2022")).bits, assess(text("Copyright ¶2022")).bits);
    EXPECT_GT(assess(text("Copyright© 2022")).bits, assess(text("Copyright¶ 2022")).bits);
    EXPECT_GT(assess(text("n° fāidir")).bits, assess(text("n¶ fāidir")).bits);
}

// A capital after a small letter is a weak sign: names have it ("ГосДума"); a word read in the
// wrong case has more capitals after it.
TEST(TextPlausibility, capitalsInsideWords) {
    struct Case { const char* text; qsizetype caseSigns; qsizetype capitalRuns; };
    const Case cases[] = {
        {"ГосДума одобрила", 1, 0},
        {"РусГидро и ФосАгро", 2, 0},
        {"оПХБЕР, ЛХП!", 1, 1},  // "Привет, мир!" in Windows-1251 read as KOI8-R
        {"McDonald iPhone", 0, 0},  // ASCII Latin alone
        {"Привет, мир!", 0, 0},
    };
    for (const Case& c : cases) {
        const TextPlausibility::Assessment assessment = assess(text(c.text));
        EXPECT_EQ(assessment.signs, 0) << c.text;
        EXPECT_EQ(assessment.caseSigns, c.caseSigns) << c.text;
        EXPECT_EQ(assessment.capitalRuns, c.capitalRuns) << c.text;
    }
}

TEST(TextPlausibility, plausibleReadings) {
    struct Case { const char* why; QString text; bool plausible; };
    const Case cases[] = {
        {"accented Latin among ASCII", text("Ça été déjà vu"), true},
        {"Latin letters beyond ASCII outnumbering the ASCII ones (Polish)", text("Zażółć gęślą jaźń."), true},
        {"a control character among words", QStringLiteral("Hello\x01 world"), true},
        {"control characters more than a quarter of the text", QStringLiteral("a\x01" "b\x02" "c"), false},
        {"punctuation beside its words", text("«Да» — сказал он."), true},
        {"punctuation and symbols outnumbering letters", text("«»—–"), false},
        {"ideographs in common use", text("我们今天发布新产品"), true},
        {"rare ideographs more than a third", text("丂丄丅"), false},
        {"signs among most characters beyond ASCII", text("w±tpliwo¶ci"), false},
        {"a character for private use", text("\uE000 abc"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(assess(c.text).plausible(), c.plausible) << c.why;
}

TEST(TextPlausibility, preferenceBetweenReadingsOfTheSameBytes) {
    using TextPlausibility::Preference;
    struct Case { const char* why; const char* first; const char* second; Preference preferred; };
    const Case cases[] = {
        // cf f0 e8 e2 e5 f2 in Windows-1251 and Windows-1255
        {"a sign costs", "Привет", "ֿנטגוע", Preference::first},
        // d3 f0 e1 f3 e9 e2 ef in KOI8-R and ISO-8859-7: as many letters, one read in the wrong case
        {"capitals after a small letter settle a tie", "Спасибо", "σΠΑΣΙΒΟ", Preference::first},
        {"the same on the other side", "σΠΑΣΙΒΟ", "Спасибо", Preference::second},
        // A name's capital weighs nothing against a quotation mark glued to a word (Mac Cyrillic).
        {"nothing tells them apart", "ХимПром: новости завода", "’имѕром: новости завода", Preference::neither},
        // Points on their letters cost less than letters, but Arabic seldom writes its short vowels:
        // three of them cost more than a letter's worth beyond four letters.
        {"Arabic vowel marks cost as much as letters", "Привет", "دِوقَمْ", Preference::first},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextPlausibility::prefer(assess(text(c.first)), assess(text(c.second))), c.preferred) << c.why;
    }
}

TEST(TextPlausibility, wordsThatAreEvidenceForTheirEncoding) {
    using TextPlausibility::Punctuation;
    struct Case { const char* word; Punctuation punctuation; bool evidence; };
    const Case cases[] = {
        {"Привет", Punctuation::counts, true},
        {"café", Punctuation::counts, true},
        {"é", Punctuation::counts, false},           // a letter that happens to fit
        {"we’ll", Punctuation::counts, true},
        {"we’ll", Punctuation::doesNotCount, false},
        {"weג", Punctuation::counts, false},         // two writing systems
        {"bedrĳf", Punctuation::counts, true},       // Dutch holds "ij" as one letter
        {"koǌ", Punctuation::counts, true},          // and Croatian "nj"
        {"Ĳssel", Punctuation::counts, true},        // a capital opening a word
        {"ﬁnance", Punctuation::counts, false},      // a typesetter's ligature, no language's letter
        {"ｶﾅ", Punctuation::counts, false},          // half-width kana, seldom written
        {"\uE000\uE001", Punctuation::counts, false},  // characters no text holds
    };
    for (const Case& c : cases) {
        const QString word = text(c.word);
        EXPECT_EQ(TextPlausibility::isWordOfOneWritingSystem(word, c.punctuation), c.evidence) << c.word;
        EXPECT_EQ(TextPlausibility::isWordOfOneWritingSystemInUtf8(word.toUtf8(), c.punctuation), c.evidence) << c.word;
    }
}

}  // namespace
