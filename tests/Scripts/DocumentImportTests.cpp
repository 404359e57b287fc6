#include "Scripts/JohabDecoder.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptExport.h"
#include "Scripts/ScriptImporter.h"
#include "Scripts/ScriptMarkup.h"

#include "FakeClock.h"
#include "MatrixCoding.h"
#include "OfficeFixtures.h"
#include "RecordingScriptStore.h"
#include "TestSupport.h"

#include "Platform/Localization.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <atomic>
#include <thread>
#include <vector>

using ScriptImporter::ImportError;

namespace {

class DocumentImportTest : public ::testing::Test {
protected:
    QString folder;
    void SetUp() override {
        folder = TestSupport::freshFolder(QStringLiteral("import"));
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { Localization::setLanguage(QStringLiteral("he")); }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The text a file of these bytes imports as, or its failure in brackets.
    QString plainTextOf(const QString& name, const QByteArray& bytes) const {
        try {
            return ScriptImporter::readPlainText(write(name, bytes));
        } catch (const LocalizedError& error) {
            return QStringLiteral("(") + error.localizedDescription() + QStringLiteral(")");
        }
    }
};

std::optional<ImportError> importErrorOf(const QString& path) {
    try {
        ScriptImporter::import(path);
    } catch (const ImportError& error) {
        return error;
    } catch (const LocalizedError&) {
    }
    return std::nullopt;
}

const QByteArray kWindows1255Shalom("\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED", 9);  // "שלום עולם"

}  // namespace

QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray bytes;
    for (QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xFF);
        const char high = static_cast<char>(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

QByteArray utf16(const char* text, bool littleEndian) { return utf16(QString::fromUtf8(text), littleEndian); }

QByteArray encoded(const QString& text, const char* encoding) {
    std::vector<char> out(static_cast<std::size_t>(text.size()) * 4 + 4);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(encoding, "UTF-16LE", out.data(), static_cast<int32_t>(out.size()),
                                        reinterpret_cast<const char*>(text.utf16()), static_cast<int32_t>(text.size() * 2), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << encoding;
    return QByteArray(out.data(), U_SUCCESS(status) ? length : 0);
}

// Text pasted into a UTF-8 file from a program that wrote it in a single-byte code page, as
// UTF-8 reads it: each character beyond ASCII a stray byte, one U+FFFD.
QString pastedAsUtf8(const QString& pasted) {
    QString text = pasted;
    for (QChar& c : text) {
        if (c.unicode() >= 0x80) c = QChar(0xFFFD);
    }
    return text;
}

// Plain text in each encoding its bytes may be in, hostile ones among them: readings that only
// look alike must not win. The recipes of the hostile files are given in Python.
TEST_F(DocumentImportTest, plainTextEncodings) {
    struct Case { const char* name; QByteArray bytes; QString expected; };
    const QString hebrew = QString::fromUtf8("שלום עולם");
    // Scripts written in UTF-8 with a few bytes pasted in from a program that wrote Windows-1252
    // or Windows-1255; read in that code page, the UTF-8 around them turns into Hebrew letters
    // and points inside Latin words, or C1 control characters.
    const QString evening = QString::fromUtf8("Good evening, everyone. Tonight we’ll walk through the new release, and I think you will "
                                              "like what you see. It’s been a long year for the team. We didn");
    const QString launch = QStringLiteral("t expect the launch to go this well, so thank you all for coming.");
    const auto eveningWith = [&](const char* stray) { return evening.toUtf8() + stray + launch.toUtf8(); };
    const QString eveningRead = evening + QChar(0xFFFD) + launch;
    const QString show = QString::fromUtf8(
        "“Good evening,” she said, “and welcome to the show.” The crowd cheered. “Tonight,” she went on, “we have three "
        "guests.” She smiled. “The first,” she said, “needs no introduction.” The band played. “Please welcome,” she said, "
        "“our host for the evening.” The lights dimmed. “Thank you,” he said, “it’s good to be here.”\n");
    const QString floorNote = QString::fromUtf8("Then the floor manager read the note: “We’re live in five.” He added: “Don’t touch "
                                                "the red button,” and called it ‘the big one’.");
    const QString hebrewWritten = QString::fromUtf8("ערב טוב לכולם ותודה שבאתם. היום נציג את המוצר החדש שלנו, ואחר כך נענה על שאלות. ");
    const QString hebrewPasted = QString::fromUtf8("בבקשה שמרו את השאלות לסוף ההרצאה.");
    const QString frenchWritten = QString::fromUtf8("Bonsoir à tous, et merci d’être venus ce soir. Nous sommes très heureux de vous voir si nombreux. ");
    const QString frenchPasted = QString::fromUtf8("Nous avons travaillé deux ans sur ce produit, et aujourd'hui nous pouvons enfin vous "
                                                   "le présenter. Gardez vos questions pour la fin, s'il vous plaît.");
    const QString germanWritten = QString::fromUtf8("Guten Abend zusammen! Wir können Ihnen heute endlich zeigen, woran wir zwei Jahre "
                                                    "gearbeitet haben. Für Fragen ist natürlich am Ende Zeit, und danach gibt es Getränke "
                                                    "und Brötchen im Foyer. Schön, dass Sie hier sind – es wird gemütlich!\n");
    const QString germanPasted = QString::fromUtf8("Der Moderator las vor: „Wir sind in zehn Minuten live.“ Dann sagte er: „Bitte nicht "
                                                   "den roten Knopf anfassen.“ Alle lachten.");
    const QString french = QString::fromUtf8("Bonsoir à tous, et merci d'être venus ce soir. Nous avons travaillé deux ans sur ce "
                                             "produit, et aujourd'hui nous pouvons enfin vous le présenter.");
    const QString cantonese = QString::fromUtf8("大家好，多謝你哋今日嚟到。我哋準備咗一個新嘅產品，等陣會同大家講解。如果有問題，可以隨時問我哋。");
    // A Hebrew lesson in Windows-1255: short Hebrew words after English ones, each a word of its own.
    const QString lesson = QString::fromUtf8("Words for today. Yes – כן. No – לא. Or – או. Good – טוב. Water – מים. Bread – לחם. "
                                             "Thank you – תודה. Say each word after me, slowly.");
    // A developer's talk in Shift JIS: particles follow Latin names inside its unspaced words.
    const QString developerTalk = QString::fromUtf8("iPhoneとiPadとMacのアプリをXcodeで作ります。SwiftとSwiftUIで書きます。");
    // Windows text with its dashes, which uchardet names by the ISO 8859 part it extends.
    const QString turkish = QString::fromUtf8("Herkese iyi akşamlar, bu akşam geldiğiniz için teşekkürler. Bu ürün üzerinde iki yıl "
                                              "çalıştık – ve bugün nihayet size gösterebiliyoruz.");
    const QString lithuanian = QString::fromUtf8("Labas vakaras visiems ir ačiū, kad atėjote šį vakarą. Prie šio produkto dirbome "
                                                 "dvejus metus – o šiandien pagaliau galime jį parodyti.");
    // A title in Shift JIS whose words are full-width Latin letters between kana, apart by an
    // ideographic space.
    const QString title = QString::fromUtf8("第１回　ＡＩとＩｏＴとＶＲ");
    // Full-width letters after kana; Russian pronouns after Japanese ones, apart by ideographic
    // spaces or in brackets.
    const QString vitamins = QString::fromUtf8("ビタミンＣとＥ");
    const QString pronouns = QString::fromUtf8("私　Я　彼　Он　彼女　Она");
    const QString pronounsInBrackets = QString::fromUtf8("私（Я）、彼（Он）、彼女（Она）");
    // Lessons that quote another language at length.
    const QString russianInJapanese = QString::fromUtf8(
        "今日はロシア語の挨拶を練習しましょう。「Здравствуйте」は丁寧な言い方で、「Привет」は友達に使います。"
        "例文：Меня зовут Танака. Я живу в Токио. 私の名前は田中です。東京に住んでいます。");
    const QString russianInChinese = QString::fromUtf8(
        "今天我们学习俄语。例句：Я студент. Я изучаю русский язык. 我是学生，我在学习俄语。"
        "请注意：Спасибо 的意思是谢谢，Пожалуйста 的意思是请或者不客气。");
    const QString japaneseInKorean = QString::fromUtf8(
        "오늘은 일본어 문장을 연습합시다. 「わたしはがくせいです」는 저는 학생입니다라는 뜻입니다. "
        "「ありがとうございます」는 감사합니다, 「すみません」은 실례합니다라는 뜻입니다.");
    // Pointed Hebrew: uchardet takes the long text for ISO-8859-7 (where the points are Greek
    // capitals between small letters), the short ones for Windows-1256 (Arabic) and TIS-620 (Thai).
    const QString pointedLesson = QString::fromUtf8(
        "הַמּוֹרָה כּוֹתֶבֶת עַל הַלּוּחַ. אִמָּא מְבַשֶּׁלֶת מָרָק טָעִים. לֹא תִּגְנֹב. מָחָר נֵלֵךְ לַיָּם עִם הַחֲבֵרִים. "
        "בַּבֹּקֶר אֲנִי שׁוֹתֶה קָפֶה. הַכֶּלֶב רָץ בַּגִּנָּה. הַסֵּפֶר מֻנָּח עַל הַשֻּׁלְחָן. הַבַּיִת שֶׁלָּנוּ גָּדוֹל וְיָפֶה. "
        "אֲנִי אוֹהֵב אֶת הַיָּם. הַתַּלְמִידִים קוֹרְאִים בְּקוֹל רָם. שָׁלוֹם לְכֻלָּם! הַיֶּלֶד הוֹלֵךְ לְבֵית הַסֵּפֶר.");
    const QString pointedThanks = QString::fromUtf8("תּוֹדָה רַבָּה");
    const QString pointedFather = QString::fromUtf8("אַבָּא");
    // A DOS menu in code page 437, which Windows-1255 reads as Hebrew points without letters.
    const QString menu = QString::fromUtf8("╔══════════════╗\r\n║   MAIN MENU  ║\r\n╠══════════════╣\r\n║ 1. Start     ║\r\n"
                                           "║ 2. Settings  ║\r\n╚══════════════╝\r\n");
    const QString unknownEncoding = QLatin1Char('(') + ImportError::unknownEncoding().localizedDescription() + QLatin1Char(')');
    // French in Mac Roman, which uchardet does not know: its "’ê" is a character of UTF-8 (an
    // Armenian letter inside a French word), the rest stray bytes.
    const QString macFrench = QString::fromUtf8(
        "Merci d’être venus. La fête continuera après la présentation. Nous espérons que vous apprécierez cette soirée. "
        "D’abord, je vais vous présenter l’équipe ; ensuite, nous ferons une démonstration ; enfin, nous répondrons à vos "
        "questions. Les boissons sont offertes par la mairie. Le dîner sera servi à vingt heures.");
    // UTF-8 in many writing systems, with one stray byte.
    const QString greetings = QString::fromUtf8("Shalom שלום, Privet Привет, Geia Γειά σου, Merhaba مرحبا. ");
    const QString welcome = QString::fromUtf8("Добро пожаловать, καλώς ήρθατε, ברוכים הבאים.");
    // Pasted text longer than the UTF-8 around it.
    const QString englishWritten = QString::fromUtf8("Welcome back, everyone. We’ll pick up where we left off – ");
    const QString englishPasted = QString::fromUtf8("the café menu lists crème brûlée, piñata cake and jalapeño poppers, and the "
                                                    "naïve designer’s résumé stays on the table.");
    const QString hebrewGreeting = QString::fromUtf8("שלום לכולם. ");
    const QString hebrewPastedLong = QString::fromUtf8("הפסקה הזאת הועתקה ממסמך ישן שנשמר בקידוד אחר, ולכן היא נראתה משובשת עד היום.");
    const QString greetingWritten = QString::fromUtf8("Schöne Grüße aus München! ");
    const QString greetingPasted = QString::fromUtf8("Schöne Grüße aus Köln und Düsseldorf.");
    // Text pasted into a UTF-8 script, and code-page text with characters of UTF-8 formed by
    // chance.
    const QString news = QString::fromUtf8("Good evening – here’s tonight’s news. ");
    const QString thanks = QStringLiteral(" Thank you.\n");
    const QString economy = QString::fromUtf8("続いて経済のニュースです。");
    const QString bill = QString::fromUtf8("счёт");
    const QString north = QString::fromUtf8("北方");
    const QString seoul = QString::fromUtf8("서울");
    const QString garden = QString::fromUtf8("할머니는 정원에서 토마토를 키우시고 매일 아침 차를 드십니다.");
    const QString motto = QString::fromUtf8("«\u00A0Liberté, Égalité, Fraternité\u00A0»");
    const QString soWhat = QString::fromUtf8("Он сказал: «Ну что же…»");
    const QString howAreYou = QString::fromUtf8("أهلاً وسهلاً بكم في برنامجنا. كيف حالك؟");
    const QString duma = QString::fromUtf8("ГосДума одобрила проект");
    const QString rusGidro = QString::fromUtf8("РусГидро и ФосАгро: итоги года");
    const QString himProm = QString::fromUtf8("ХимПром: новости завода");
    const QString thanksAll = QString::fromUtf8("多謝晒大家，我哋下次見！");
    const QString spanishMenu = QString::fromUtf8("╔════════════╗\r\n║ 1. Archivo ║\r\n║ 2. Edición ║\r\n╚════════════╝\r\n");
    const QString agenda = QString::fromUtf8("議題：ＡＩ、ＩｏＴ、ＤＸ");
    const QString greeting = QString::fromUtf8("Привет");
    const QString tonight = QString::fromUtf8("Сегодня вечером мы поговорим о новом проекте и его первых итогах. ");
    const QString andNow = QString::fromUtf8("And now – a word from our guest: ");
    const QString goodMorning = QString::fromUtf8("Καλημέρα");
    const QString thanksMany = QString::fromUtf8("תודה רבה");
    const QString fromOurGuest = QString::fromUtf8("And now a word from our guest, José: ");
    const QString thanksForInviting = QString::fromUtf8("Ευχαριστούμε πολύ για την πρόσκληση απόψε.");
    const QString thanksForInvitingRu = QString::fromUtf8("Спасибо, что пригласили меня сегодня вечером в эту студию.");
    const QString attention = QString::fromUtf8("ВНИМАНИЕ");
    const QString market = QString::fromUtf8("Am fost la piaţă şi am cumpărat pâine, brânză şi roşii.");
    const QString guestFromSpain = QString::fromUtf8("שלום לכולם וברוכים הבאים לתוכנית.\nהאורחת שלנו הערב הגיעה מספרד: ");
    const QString tomorrowMorning = QString::fromUtf8("Mañana por la mañana, señor Muñoz.");
    const QString toTheSea = QString::fromUtf8("바다에 가고 싶어요.");
    const QString ukrainian = QString::fromUtf8("Привіт, друзі! Сьогодні ми говоримо про їжу, ґудзики та європейські звичаї. "
                                                "Дякуємо, що прийшли. ").repeated(30);
    // Words of other writing systems in English scripts in UTF-8, with Word's apostrophe (0x92 in
    // Windows-1252) or its quotation marks (0x93, 0x94) pasted against them: a byte or two tell no
    // code page, so each is one U+FFFD and the words stay as written, in a line of its own or in
    // the middle of thirty lines of a travel script whose other lines are ASCII.
    const QStringList tour = {
        QStringLiteral("Good evening and welcome to another episode of Cities at Night.\n"),
        QStringLiteral("Tonight we begin at the river, where the boats come in after dark.\n"),
        QStringLiteral("The market opens at nine, so bring cash: few stalls take cards.\n"),
        QStringLiteral("Our guide has lived here for twenty years and knows every street.\n"),
        QStringLiteral("We stop for tea at a small shop that has not changed since 1960.\n"),
        QStringLiteral("After that, a short walk up the hill to see the lights below.\n"),
        QStringLiteral("The last tram leaves at half past eleven, so keep an eye on the time.\n"),
        QStringLiteral("If it rains, the museum stays open late on Fridays.\n"),
        QStringLiteral("We finish at the station, where the night trains leave for the coast.\n"),
        QStringLiteral("Thank you for watching, and see you next week.\n"),
    };
    // A script in UTF-8 with `pasted` written in `encoding` between `before` and `after`, read as
    // written or with the paste lost (one U+FFFD a byte beyond ASCII); a file written in a code
    // page, read as written.
    const auto pastedAsWritten = [](const char* name, const char* before, const QString& pasted, const char* encoding, const char* after) {
        return Case{name, QByteArray(before) + encoded(pasted, encoding) + after, QString::fromUtf8(before) + pasted + QString::fromUtf8(after)};
    };
    const auto pastedLost = [](const char* name, const char* before, const QString& pasted, const char* encoding, const char* after) {
        const QByteArray bytes = encoded(pasted, encoding);
        return Case{name, QByteArray(before) + bytes + after, QString::fromUtf8(before) + MatrixCoding::repairedPaste(bytes) + QString::fromUtf8(after)};
    };
    // A script in UTF-8 with two pastes, each in its own code page, between lines of the script's.
    const auto twoPastes = [](const char* name, const char* first, const char* firstPaste, const char* firstEncoding, const char* between,
                              const char* secondPaste, const char* secondEncoding, const char* last) {
        const QString firstText = QString::fromUtf8(firstPaste);
        const QString secondText = QString::fromUtf8(secondPaste);
        return Case{name, QByteArray(first) + encoded(firstText, firstEncoding) + between + encoded(secondText, secondEncoding) + last,
                    QString::fromUtf8(first) + firstText + QString::fromUtf8(between) + secondText + QString::fromUtf8(last)};
    };
    const auto writtenIn = [](const char* name, const char* text, const char* encoding) {
        return Case{name, encoded(QString::fromUtf8(text), encoding), QString::fromUtf8(text)};
    };
    const auto apostropheAfter = [&](const char* name, const char* word, int lines) {
        const QString before = QStringLiteral("Next week we look at ");
        const QString after = QStringLiteral("s islands, mountains and food.\n");
        QByteArray bytes;
        QString expected;
        for (int line = 0; line < lines; ++line) {
            if (line == lines / 2) {
                bytes += before.toUtf8() + word + '\x92' + after.toUtf8();
                expected += before + QString::fromUtf8(word) + QChar(0xFFFD) + after;
            } else {
                bytes += tour[line % tour.size()].toUtf8();
                expected += tour[line % tour.size()];
            }
        }
        return Case{name, bytes, expected};
    };
    const QString series = QStringLiteral("Our new series is called ");
    const QString sunday = QStringLiteral(" and starts on Sunday at nine.\n");
    // Latin alphabets with letters beyond Europe's, which UTF-16 writes with high bytes of 0x01,
    // 0x03 or 0x1E among the NULs of ASCII: a 33-line Vietnamese script (precomposed), Hanyu
    // Pinyin, Yoruba and Māori, with the byte-order mark Windows' Notepad writes and without one.
    const QString afrikaansPunctuated = QString::fromUtf8(
        "Silwermuntstukke duikersiekte “vragmotor gebedsriem kragie” 414, 359 vredeskongres, bankstaat attenuasie stakingskomitee.\n"
        "Gedig, rolprentprojektor.\nSilwerbromide – statighede – Nashua pipet…\n");
    const QByteArray johabLine = MatrixCoding::encode(QString::fromUtf8("北勢線佐貫畏からケミプロ化成沁め色盲きたならしき極製乃美尾．\n"), QStringLiteral("Johab")).value();
    const QString serbianLine = QString::fromUtf8(
        "Ублатњавити Конг опозиван, рескан фуртутма гацко сплашњавати бјеловача канделабар новоприсаједињен провентилирати.\n");
    const QString chineseLines = QString::fromUtf8(
        "航船悍将切断机，甘露园、巴尔二乎元军小便器。\n摸出Badalona，单务马特之综合治理这么些简历、署长、坐视不理．\n"
        "罗沛霖智巧帝陵1114民诉，将次文殊院理论物理…\n");
    const QString bulgarianLine = QString::fromUtf8(
        "Реформаторство мижа екарисажен есесовски старомоден забръмчавам двадесетичен Бургунджиев посредничество скачване…\n");
    const QString vietnamese = QString::fromUtf8(
        "Xin chào quý vị và các bạn đã đến với chương trình tối nay.\n"
        "Hôm nay chúng tôi xin giới thiệu sản phẩm mới nhất của công ty.\n"
        "Sản phẩm này được phát triển trong suốt hai năm qua.\n"
        "Đội ngũ kỹ sư của chúng tôi đã làm việc rất chăm chỉ.\n"
        "Chúng tôi hy vọng quý vị sẽ thích những gì sắp được xem.\n"
        "Xin mời quý vị theo dõi phần trình bày đầu tiên.\n"
        "Sau đó sẽ có thời gian để đặt câu hỏi.\n"
        "Việt Nam là một thị trường quan trọng đối với chúng tôi.\n"
        "Mọi ý kiến đóng góp xin gửi về địa chỉ thư điện tử ở cuối buổi.\n"
        "Cảm ơn quý vị đã lắng nghe và chúc một buổi tối vui vẻ.\n"
        "Hẹn gặp lại quý vị vào tuần sau, tại Hà Nội.\n").repeated(3);
    const QString pinyin = QString::fromUtf8("Nǐ hǎo! Wǒ jiào Lǐ Míng, shì Běijīng rén. Jīntiān wǒmen xuéxí Hànyǔ pīnyīn.\n");
    const QString yoruba = QString::fromUtf8("Ẹ kú irọ̀lẹ́ o. Orúkọ mi ni Adéṣọlá. Ẹ ṣé púpọ̀ fún wíwá sí ìpàdé wa.\n");
    const QString maori = QString::fromUtf8("Kia ora koutou katoa. Ko Tāmati tōku ingoa, nō Ōtautahi ahau. Nau mai, haere mai ki tā mātou hōtaka.\n");
    const auto utf16Marked = [](const QString& text, bool littleEndian) {
        return (littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2)) + utf16(text, littleEndian);
    };
    // Estonian in ISO-8859-4, whose õ and š Windows-1250 and ISO-8859-2 read as Hungarian ő and
    // Polish ą.
    const QString estonian = QString::fromUtf8(
        "Tere õhtust, head kuulajad! Eile sõitis meie reporter Tartusse ja tõi kaasa kasti šokolaadi. "
        "Täna räägime sellest, mida ta seal nägi ja kuulis. Õhtu jätkub muusikaga, ärge minge kuhugi.");
    // Whole files that read in one code page: Greek letters in Japanese physics, Polish with more
    // letters beyond ASCII than ASCII ones, Korean, a Spanish line with one letter beyond ASCII,
    // English with one euro sign, and English that quotes what a misread file shows ("cafÃ©", one
    // letter read as two: one sign of a wrong reading, not two).
    const QString physics = QString::fromUtf8("角速度ωと角度θ、それにπ。");
    const QString mojibake = QString::fromUtf8(
        "If you open a UTF-8 file as Windows-1252, “café” turns into “cafÃ©” and “naïve” into “naÃ¯ve” – "
        "that garbage is called mojibake.");
    // A French letter written by Windows with one line in UTF-8 (its postscript, pasted from an
    // e-mail): the letter reads in Windows-1252, the postscript as UTF-8.
    const QString letter = QString::fromUtf8(
        "Paris, le 3 novembre\n\nMadame, Monsieur,\n\n"
        "Je me permets de vous écrire au sujet de la soirée du 12 décembre.\n"
        "Comme convenu lors de notre dernière réunion, la salle des fêtes\n"
        "sera réservée à partir de dix-huit heures. Le traiteur arrivera\n"
        "vers dix-sept heures trente pour installer le buffet.\n\n"
        "Nous prévoyons environ cent vingt invités. Les élèves du lycée\n"
        "présenteront une courte pièce de théâtre, suivie d'un concert\n"
        "de la chorale municipale. Le maire prononcera quelques mots\n"
        "d'accueil avant le dîner.\n\n"
        "Pourriez-vous nous confirmer que l'estrade et la sonorisation\n"
        "seront disponibles dès seize heures ? Les techniciens souhaitent\n"
        "faire un essai avant l'arrivée du public. Il faudra également\n"
        "prévoir un écran pour la projection des photos de l'année.\n\n"
        "En ce qui concerne le stationnement, nous avons demandé à la\n"
        "mairie de réserver le parking de l'école. Des bénévoles guideront\n"
        "les voitures à l'entrée de la rue principale.\n\n"
        "Je reste à votre disposition pour toute précision et vous\n"
        "remercie d'avance de votre aide précieuse.\n\n"
        "Veuillez agréer, Madame, Monsieur, l'expression de mes\n"
        "salutations distinguées.\n\nHélène Durand\n\n");
    const QString postscript = QString::fromUtf8("P.-S. : le programme détaillé de la soirée est joint à ce courriel.\n");
    // Pasted lines in the language of the script around them, in the code page its writers use:
    // Estonian in Windows-1257 (whose š ISO-8859-4 reads as ā), Vietnamese in Windows-1258 (which
    // writes most tones as combining marks, as here), French lines in English and Japanese
    // scripts, and the first cue of a subtitle file in UTF-8.
    const QString estonianWritten = QString::fromUtf8("Tere õhtust, kallid kuulajad! Täna räägime sellest, kuidas möödus suvi Pärnus.\n");
    const QString estonianPasted = QString::fromUtf8(
        "Järgmisena kuulame lugu, mille saatis meile üks kuulaja Võrust. Ta kirjutas, et šokolaad ja jäätis on parim õhtusöök.\n");
    const QString vietnameseWritten = QString::fromUtf8("Chào mừng quý vị đến với bản tin buổi tối.\n");
    const QString vietnamesePasted = QString::fromUtf8("Xin ca\u0309m ơn quy\u0301 vi\u0323 đa\u0303 theo do\u0303i chương tri\u0300nh hôm nay.\n");
    const QString frenchLine = QString::fromUtf8("Voilà le théâtre où l’élève a vu la fenêtre près du château.");
    const QString wishes = QString::fromUtf8("Le premier ministre a présenté ses vœux aux Français.");
    const QString rehearsal = QString::fromUtf8("Les élèves répètent la pièce de théâtre.");
    const QString firstCue = QString::fromUtf8("1\r\n00:01:10,000 --> 00:01:14,500\r\nDobrý večer, vítejte u nás.\r\n\r\n");
    const QString laterCues = QString::fromUtf8("2\r\n00:01:15,200 --> 00:01:18,900\r\nDěkuji, že jste přišli. Začneme\r\nza pět minut.\r\n\r\n"
                                                "3\r\n00:01:19,000 --> 00:01:22,000\r\nNejdřív si dáme kávu.\r\n\r\n");
    // Chinese and Japanese scripts in UTF-8 with full-width Latin and the prolonged sound mark
    // (words of one writing system, with no spaces in their lines), beside pasted lines: a Russian
    // sentence in Windows-1251, a French one in Windows-1252 and a Greek one in Windows-1253.
    const QString bydOpening = QString::fromUtf8("比亚迪（ＢＹＤ）今年的销量再创新高。\n");
    const QString bydClosing = QString::fromUtf8("\n我们下期再见。\n");
    const QString aiOpening = QString::fromUtf8("今日のテーマはＡＩとデータです。まずはニュースから。\n");
    const QString aiMiddle = QString::fromUtf8("\n次に、ユーザーの声を紹介します。\n");
    const QString aiClosing = QString::fromUtf8("\nご清聴ありがとうございました。\n");
    const QString bydRussian = QString::fromUtf8("Компания продала больше электромобилей, чем кто-либо другой.");
    // A long Czech text written by Windows: 140 sentences, more than 1,024 bytes beyond ASCII,
    // with Windows-1250's š and ž (C1 controls in ISO-8859-2).
    const QString czechNews = QString::fromUtf8(
        "Dobrý večer, vážení diváci, vítejte u dnešního vysílání. Nejdříve se podíváme na počasí v příštích dnech. "
        "Zítra bude na většině území slunečno a teplota vystoupí až ke třiceti stupňům. "
        "Na horách se odpoledne mohou objevit bouřky s krupobitím. Řidiči by měli počítat s omezeními na dálnici D1. "
        "Ve středu začne oprava mostu přes řeku Vltavu v Českých Budějovicích. Práce potrvají nejméně do konce září. "
        "Vláda dnes schválila návrh zákona o státním rozpočtu na příští rok. Ministr financí uvedl, že schodek se podaří snížit. "
        "Opozice s tím nesouhlasí a žádá podrobnější vysvětlení. V Ostravě byla slavnostně otevřena nová knihovna. "
        "Stavba stála přes dvě stě milionů korun a trvala tři roky. Čtenáři si mohou půjčovat knihy, časopisy i deskové hry. "
        "Ve sportu se dařilo našim tenistkám, které postoupily do čtvrtfinále. Hokejisté Třince porazili Plzeň po prodloužení. "
        "Fotbalová Slavia ztratila body na půdě Jablonce. Zítřejší zápas začíná v osmnáct hodin a uvidíte ho živě. "
        "Na závěr přinášíme zprávu z kultury: Národní divadlo uvede novou hru. "
        "Premiéra se uskuteční v pátek a vstupenky jsou téměř vyprodané. Děkujeme vám za pozornost a přejeme příjemný večer.\n")
                                  .repeated(7);
    // Albanian in ISO-8859-4, which writes its ë but not its ç: uchardet names ISO-8859-13, whose
    // reading is Lithuanian ė throughout, and Lithuanian writes q and x in foreign names alone.
    const QString albanian = QString::fromUtf8(
        "Qyteti i Shkodrës është një nga qytetet më të vjetra të Shqipërisë.\n"
        "Në qendër të qytetit ndodhet xhamia e madhe dhe një kishë e vjetër.\n"
        "Qeveria vendore ka nisur një projekt të ri për rrugët dhe urat.\n"
        "Xhaxhai im jeton në një fshat afër liqenit dhe punon si mësues.\n"
        "Në qershor mbahet një festival i madh i muzikës popullore.\n"
        "Nxënësit e shkollës së mesme marrin pjesë në gara sportive.\n"
        "Qumështi dhe djathi i kësaj zone janë të njohur në të gjithë vendin.\n"
        "Ky libër flet për historinë e qytetit që nga koha e ilirëve.\n"
        "Fqinjët tanë na ftuan për darkë të shtunën që vjen.\n"
        "Qielli ishte i kthjellët dhe era e lehtë frynte nga deti.\n"
        "Kuzhina e gjyshes mbante erë buke të freskët dhe qepësh.\n");
    const QString albanianGreeting = QString::fromUtf8("Ç'kemi, si jeni sot?\n");
    // A long Galician text in GBK, whose accented letters are GB 2312's pinyin letters: past some
    // 16 KB uchardet names Big5, which reads most of them as ideographs alone inside Latin words
    // ("Coalici車n", "marr芍"), and its dashes and quotation marks as "每" and "※…§".
    const QString galicianWords = [] {
        const char* const accented[] = {"Antóin", "desconxélar", "psicolóxico", "disuasión", "súper", "amestrábel", "marrá", "cágar",
                                        "Páramo", "Xulián", "píspar", "alóxeno", "Coalición", "xífidos", "xeniúdo", "entórtar",
                                        "mucolítico", "predilección", "cósmico", "cotillón", "helenízar", "ungüiculado", "incomódar", "Cuiabá"};
        const char* const plain[] = {"festa", "praza", "outra", "vez", "marchar", "quixo", "soou", "canle", "forno", "porta", "mesa", "libro"};
        QString text;
        for (int line = 0; line < 320; ++line) {
            QStringList words;
            for (int i = 0; i < 6 + line % 5; ++i)
                words << QString::fromUtf8((line + i) % 2 == 0 ? accented[(line * 5 + i * 3) % std::size(accented)] : plain[(line * 3 + i) % std::size(plain)]);
            if (line % 3 == 0) words[1] = QString::fromUtf8("“") + words[1] + QString::fromUtf8("”");
            if (line % 4 == 0) words.insert(3, QString::fromUtf8("–"));
            text += words.join(u' ') + (line % 5 == 0 ? QString::fromUtf8("…\n") : QStringLiteral(".\n"));
        }
        return text;
    }();
    // Long pastes whose readings in two code pages of one writing system tie, after another paste
    // in one of them: Chinese in GBK, then a Japanese heading in EUC-JP, whose full-width letters
    // and kana GBK reads alike (and 第 and 回 as 妈 and 搀); an Arabic paragraph in Windows-1256,
    // then a heading in ISO-8859-6 that Windows-1256 reads as other Arabic words. uchardet names
    // each heading's code page.
    const QString chinesePasted = QString::fromUtf8("我们今天发布新产品，感谢大家的支持。");
    const QString studyGroup = QString::fromUtf8("第１回　ＡＩとＩｏＴの勉強会");
    const QString arabicPasted = QString::fromUtf8("مرحباً بكم في نشرة الأخبار. نبدأ بأهم العناوين في هذا المساء.");
    const QString arabicHeading = QString::fromUtf8("نشرة أخبار المساء الكاملة");
    // Korean city names in ISO-2022-KR, a shift out and in around each (a quarter of the bytes
    // control characters), the first with a code KS X 1001 does not define, so ISO-2022-KR does
    // not read it: valid UTF-8, taken as it is. b'\x1b$)C' + b''.join(w.encode('iso2022_kr')[4:] + b' '
    // for w in ['서울', '부산', '대구', '인천', '광주', '대전', '울산', '수원']), with b'\x2d\x21' after the first SO.
    const QByteArray koreanCities = QByteArray::fromHex("1b2429430e2d213c2d3f6f0f200e3a4e3b6a0f200e346b31380f200e404e43350f200e312441560f20"
                                                        "0e346b407c0f200e3f6f3b6a0f200e3c763f780f20");
    // UTF-8 that lost every other byte: no character of more than one byte is left whole, only
    // lead bytes alone before ASCII and runs of trail bytes, which Windows-1256 reads as Arabic
    // letters among signs. It is refused as UTF-8 that lost bytes.
    const QByteArray russianUtf8 = QString::fromUtf8("Добрый вечер, дорогие друзья. Сегодня мы расскажем о новом проекте.\n"
                                                     "Спасибо, что вы с нами, и приятного просмотра.\n").toUtf8();
    QByteArray halved;
    for (qsizetype i = 0; i < russianUtf8.size(); i += 2) halved += russianUtf8[i];
    const QString damagedUtf8 = QLatin1Char('(') + ImportError::damagedUtf8().localizedDescription() + QLatin1Char(')');
    // Romanian typed on a Turkish keyboard, in ISO-8859-9 and Windows-1254: ş, î and â, with a and
    // t where ă and ţ would stand (which the Turkish code pages lack). Letter for letter the same
    // bytes are Romanian with ţ in ISO-8859-2 and Latvian (ž, ī, ā) in ISO-8859-13, and ICU's
    // exemplars hold every one of those letters: the bytes do not tell. A long text is refused;
    // on a line uchardet names ISO-8859-13, and it reads as Latvian, as the README says.
    const QString romanian = QString::fromUtf8(
        "Bine ati venit la emisiunea noastra de seara. Astazi vorbim despre şcoala şi despre învatamânt. "
        "Şi în acest an, elevii din oraşul nostru au câştigat multe premii. Profesorii spun ca şansele lor sunt foarte bune. "
        "Îi aşteptam pe toti la festivitate, vineri seara, în sala mare a şcolii.\n");
    const Case cases[] = {
        {"plain.txt", hebrew.toUtf8(), "שלום עולם"},
        {"bom.txt", QByteArray("\xEF\xBB\xBF", 3) + hebrew.toUtf8(), "שלום עולם"},
        {"inner-bom.txt", QByteArray("a\xEF\xBB\xBF" "b"), "ab"},
        {"utf16.txt", QByteArray("\xFF\xFE", 2) + utf16("שלום עולם", true), "שלום עולם"},
        {"utf16be-bom.txt", QByteArray("\xFE\xFF", 2) + utf16("日本語の台本です", false), "日本語の台本です"},
        {"hebrew.txt", kWindows1255Shalom, "שלום עולם"},
        {"russian.txt", QByteArray::fromHex("cff0e8e2e5f22c20ece8f02120cae0ea20e4e5ebe03f"), "Привет, мир! Как дела?"},
        {"german.txt", QByteArray::fromHex("4772fcdf6520617573204dfc6e6368656e2c20736368f66e65204772f6df652e"), "Grüße aus München, schöne Größe."},
        {"big5.txt", QByteArray::fromHex("a4a4b5d8a5c1b0eaaabaadbab3a3ac4fbb4fa55fa143"), "中華民國的首都是臺北。"},
        {"gbk.txt", QByteArray::fromHex("ced2c3c7bdf1ccecb7a2b2bcd0c2b2fac6b7a3acb8d0d0bbb4f3bcd2b5c4d6a7b3d6a1a3"), "我们今天发布新产品，感谢大家的支持。"},
        // uchardet names it UHC.
        {"euc-kr.txt", QByteArray::fromHex("b4ebc7d1b9ceb1b9c0c720bcf6b5b5b4c220bcadbfefc0d4b4cfb4d92e"), "대한민국의 수도는 서울입니다."},
        // UTF-16 without a byte-order mark, in both byte orders.
        {"utf16le-ascii.txt", utf16("Hello world.\nSecond line", true), "Hello world.\nSecond line"},
        // A letter and a line break are ASCII as written, not Gurmukhi's "ੳ" in UTF-16.
        {"ascii-letter-line-break.txt", QByteArray("s\n"), "s\n"},
        // Quotation marks and an ellipsis, a fifth of the characters, have 0x20 for their high byte.
        {"utf16le-quoted-line.txt", utf16("„Da”, rekao je…", true), "„Da”, rekao je…"},
        {"utf16be-quoted-line.txt", utf16("„Da”, rekao je…", false), "„Da”, rekao je…"},
        // And the grave accent written apart, U+0300, has NUL for its low byte.
        {"utf16le-quoted-decomposed.txt", utf16("‘Voila\u0300’, dit-il…", true), "‘Voila\u0300’, dit-il…"},
        // Devanagari's letters up to U+091F have a control for their low byte too: seven in
        // thirteen here.
        {"utf16le-devanagari-heading.txt", utf16("ऐंचोपैंचो अलग", true), "ऐंचोपैंचो अलग"},
        {"utf16be-devanagari-heading.txt", utf16("ऐंचोपैंचो अलग", false), "ऐंचोपैंचो अलग"},
        {"utf16be-hebrew.txt", utf16("שלום עולם, מה שלומך?", false), "שלום עולם, מה שלומך?"},
        {"utf16le-cjk.txt", utf16("一 二 三 四 五 六 七 八 九 十\u3000done", true), "一 二 三 四 五 六 七 八 九 十\u3000done"},
        {"utf16le-japanese-line.txt", utf16("日本語\u3000の台本です", true), "日本語\u3000の台本です"},
        {"utf16be-japanese-line.txt", utf16("日本語\u3000の台本です", false), "日本語\u3000の台本です"},
        {"utf16le-japanese-lines.txt", utf16("\u3000日本語の台本\n\u3000二行目です\n", true), "\u3000日本語の台本\n\u3000二行目です\n"},
        {"utf16le-hebrew-unspaced.txt", utf16("שלוםעולם", true), "שלוםעולם"},
        {"utf16be-hebrew-unspaced.txt", utf16("שלוםעולם", false), "שלוםעולם"},
        {"utf16le-russian-unspaced.txt", utf16("Приветмир", true), "Приветмир"},  // every byte ASCII, so valid UTF-8 too
        {"utf16be-russian-unspaced.txt", utf16("Приветмир", false), "Приветмир"},
        {"utf16le-greek-unspaced.txt", utf16("Καλημέρα", true), "Καλημέρα"},
        {"utf16be-arabic-unspaced.txt", utf16("مرحبابكم", false), "مرحبابكم"},
        {"utf16le-korean-unspaced.txt", utf16("안녕하세요여러분", true), "안녕하세요여러분"},
        {"utf16be-korean-unspaced.txt", utf16("안녕하세요여러분", false), "안녕하세요여러분"},
        {"utf16le-korean-hanja.txt", utf16("大韓民國憲法 제1조", true), "大韓民國憲法 제1조"},
        {"utf16le-chinese-unspaced.txt", utf16("我们今天发布新产品", true), "我们今天发布新产品"},
        {"utf16be-chinese-unspaced.txt", utf16("我们今天发布新产品", false), "我们今天发布新产品"},
        {"utf16le-japanese-forms.txt", utf16("駅の売店で円を払う", true), "駅の売店で円を払う"},  // kanji Chinese writes otherwise
        {"utf16le-traditional-chinese.txt", utf16("謝謝你們", true), "謝謝你們"},
        // Read in the other byte order, these four ideographs scatter over Tifinagh, Han and Hangul.
        {"utf16le-chinese-short.txt", utf16("中华人民", true), "中华人民"},
        {"utf16be-chinese-short.txt", utf16("中华人民", false), "中华人民"},
        // Read in the other byte order, these three ideographs and a full stop cost less but
        // fall on Hangul, a combining mark, Tai Tham and Latin: only the rule that most letters
        // of a reading keep to one writing system rejects it.
        {"utf16le-chinese-three.txt", utf16("发布会。", true), "发布会。"},
        {"utf16be-chinese-three.txt", utf16("发布会。", false), "发布会。"},
        // "省" is 0x77 0x01: the code pages read the heading as Latin letters and punctuation with
        // U+0001 between two of them, at more bits than UTF-16, though not clearly more.
        {"utf16be-chinese-heading-control-byte.txt", utf16("放氣孔省直管提格雷平平靜靜", false), "放氣孔省直管提格雷平平靜靜"},
        // Japanese writes an ASCII word against its comma, and Chinese one in its brackets: no
        // sign of a wrong reading, so the right one is plausible, in UTF-16 and the code pages.
        {"utf16le-japanese-ascii-word-after-comma.txt", utf16("日傭、Gale．", true), "日傭、Gale．"},
        writtenIn("shift-jis-japanese-ascii-word-after-comma.txt", "日傭、Gale．", "Shift_JIS"),
        writtenIn("euc-tw-chinese-ascii-word-in-brackets.txt", "大幕恢復正常爺爺歸墟卦「Gerald」。", "EUC-TW"),
        // UTF-16 Japanese without a zero byte or a byte below 0x20: '日本語の台本です'.encode('utf-16-le'),
        // the same in utf-16-be, 'テレプロンプターソフトウェア' and 'ありがとうございます' in utf-16-le.
        {"utf16le-japanese-unspaced.txt", QByteArray::fromHex("e5652c679e8a6e30f0532c6767305930"), "日本語の台本です"},
        {"utf16be-japanese-unspaced.txt", QByteArray::fromHex("65e5672c8a9e306e53f0672c30673059"), "日本語の台本です"},
        {"utf16le-katakana.txt", QByteArray::fromHex("c630ec30d730ed30f330d730bf30fc30bd30d530c830a630a730a230"), "テレプロンプターソフトウェア"},
        {"utf16le-hiragana.txt", QByteArray::fromHex("42308a304c30683046305430563044307e305930"), "ありがとうございます"},
        // Shift JIS and GBK of even length with one control byte, which UTF-16 would read as
        // ideographs or Hangul: '台本'.encode('cp932')+b'\x01'+'です。'.encode('cp932')+b'!',
        // '日本語の台本です。\r\n'.encode('cp932')+b'\x1a ' (a DOS end-of-file mark) and
        // '中华人民共和国成立于一九四九年。\r\n'.encode('gbk')+b'\x1a\n'.
        {"shift-jis.txt", QByteArray::fromHex("93fa967b8cea82cc91e4967b82c582b78142"), "日本語の台本です。"},
        {"shift-jis-control.txt", QByteArray::fromHex("91e4967b0182c582b7814221"), "台本\x01です。!"},
        {"shift-jis-eof.txt", QByteArray::fromHex("93fa967b8cea82cc91e4967b82c582b781420d0a1a20"), "日本語の台本です。\r\n\x1a "},
        {"gbk-eof.txt", QByteArray::fromHex("d6d0bbaac8cbc3f1b9b2bacdb9fab3c9c1a2d3dad2bbbec5cbc4bec5c4eaa1a30d0a1a0a"),
         "中华人民共和国成立于一九四九年。\r\n\x1a\n"},
        {"shift-jis-controls.txt", QByteArray::fromHex("93fa967b8cea82cc91e4967b82c582b781421c7f1a"), "日本語の台本です。\x1c\x7f\x1a"},
        // ASCII with one stray control, or a DOS end-of-file mark.
        {"stray-control.txt", QByteArray("hello\x01worlds"), "hello\x01worlds"},
        {"intro.txt", QByteArray("Intro\x01OK"), "Intro\x01OK"},
        {"inside-a-word.txt", QByteArray("In\x01tro"), "In\x01tro"},
        {"intro-eof.txt", QByteArray("Intro\x1A"), "Intro\x1A"},
        // Johab, which no detector names: '같은곁에끝낱말겦'.encode('johab') and
        // '대한민국의 수도는 서울입니다.\r\n'.encode('johab')+b'\x1a'.
        {"johab.txt", QByteArray::fromHex("887bb765897bb5418f7b907ba069895c"), "같은곁에끝낱말겦"},
        {"johab-eof.txt", QByteArray::fromHex("9481d065a3a58a82b78120ae8195a1936520ace1b689b7b393a194612e0d0a1a"),
         "대한민국의 수도는 서울입니다.\r\n\x1a"},
        // A Korean heading in Johab: the Latin code pages read it with signs of a wrong reading,
        // Big5-HKSCS as six ideographs, two of them rare, at more bits than Johab's reading.
        {"johab-heading.txt", MatrixCoding::encode(QString::fromUtf8("연회 증자하여"), QStringLiteral("Johab")).value(), "연회 증자하여"},
        // A Korean line in Johab with ASCII words in it: Big5-HKSCS reads it as "矜說胕 411, Tarawa
        // 貍迭." at more bits than Johab's reading, which is weighed beside it.
        {"johab-korean-line.txt", MatrixCoding::encode(QString::fromUtf8("서지학 411, Tarawa 질소."), QStringLiteral("Johab")).value(),
         "서지학 411, Tarawa 질소."},
        // A Danish heading in Johab, whose "ø" has ":" for its second byte: the gate never puts out
        // a reading that takes one ASCII byte into a character, and the Latin code pages read "›:"
        // at more bits than Johab's reading. It is refused, not shown with "›:".
        {"johab-danish-heading.txt", MatrixCoding::encode(QString::fromUtf8("Firkløverregering koshre Snerlund uruguaysk"), QStringLiteral("Johab")).value(),
         unknownEncoding},
        // An Occitan line with a Chinese word in GBK: ISO 8859-7 reads "半封閉" as "°λ·βι]", degrees
        // before a small letter, which no text writes, and GBK reads a word of ICU's dictionary.
        // It is not shown in Greek.
        {"gbk-occitan-chinese-word.txt", MatrixCoding::encode(QString::fromUtf8("Pisaire s'engrimar floratge 半封閉filairitz betumar.\n"), QStringLiteral("GBK")).value(),
         "Pisaire s'engrimar floratge 半封閉filairitz betumar.\n"},
        // An English line with one em dash in EUC-TW, which Windows-874 reads as two Thai
        // letters: on a character or two, nothing tells a Chinese code page from a single-byte
        // one, and the file is refused, not shown as "กท".
        {"euc-tw-english-em-dash.txt", MatrixCoding::encode(QString::fromUtf8("The launch — at last, and on time."), QStringLiteral("EUC-TW")).value(),
         unknownEncoding},
        // UTF-8 with one stray byte: each stray byte is one U+FFFD and the rest reads exactly.
        // s = ('Grüße aus München! ' * 3).encode(); s[:31] + b'\xc3' + s[31:], and the same with
        // b'\xff' and a line feed at the end (an even length, which UTF-16 could read).
        {"utf8-lone-lead.txt", QByteArray::fromHex("4772c3bcc39f6520617573204dc3bc6e6368656e21204772c3bcc39f652061c37573204dc3bc6e6368656e21204772c3bcc39f6520617573204dc3bc6e6368656e2120"),
         "Grüße aus München! Grüße a\uFFFDus München! Grüße aus München! "},
        {"utf8-stray-ff.txt", QByteArray::fromHex("4772c3bcc39f6520617573204dc3bc6e6368656e21204772c3bcc39f652061ff7573204dc3bc6e6368656e21204772c3bcc39f6520617573204dc3bc6e6368656e21200a"),
         "Grüße aus München! Grüße a\uFFFDus München! Grüße aus München! \n"},
        // r = 'Спасибо всем за внимание. '.encode() * 2; r[:24] + b'\x80' + r[24:]
        {"utf8-stray-continuation.txt", QByteArray::fromHex("d0a1d0bfd0b0d181d0b8d0b1d0be20d0b2d181d0b5d0bc2080d0b7d0b020d0b2d0bdd0b8d0bcd0b0d0bdd0b8d0b52e20d0a1d0bfd0b0d181d0b8d0b1d0be20d0b2d181d0b5d0bc20d0b7d0b020d0b2d0bdd0b8d0bcd0b0d0bdd0b8d0b52e20"),
         "Спасибо всем \uFFFDза внимание. Спасибо всем за внимание. "},
        // '皆様、'.encode() + b'\xff' + '本日はお集まりいただきありがとうございます。'.encode()
        {"utf8-japanese-stray.txt", QByteArray::fromHex("e79a86e6a798e38081ffe69cace697a5e381afe3818ae99b86e381bee3828ae38184e3819fe381a0e3818de38182e3828ae3818ce381a8e38186e38194e38196e38184e381bee38199e38082"),
         "皆様、\uFFFD本日はお集まりいただきありがとうございます。"},
        // A lone lead byte right before a character of two bytes: "Voilà, c'est déjà l'" + C3 + "été à Paris. "
        {"utf8-lead-before-character.txt", QByteArray::fromHex("566f696cc3a02c2063276573742064c3a96ac3a0206c27c3c3a974c3a920c3a02050617269732e20"),
         "Voilà, c'est déjà l'\uFFFDété à Paris. "},
        // A stray byte inside a character breaks that character: each broken piece is one U+FFFD.
        // p = 'Привет всем, добрый вечер.'.encode(); p[:1] + b'\xff' + p[1:]
        {"utf8-stray-inside.txt", QByteArray::fromHex("d0ff9fd180d0b8d0b2d0b5d18220d0b2d181d0b5d0bc2c20d0b4d0bed0b1d180d18bd0b920d0b2d0b5d187d0b5d1802e"),
         "\uFFFD\uFFFD\uFFFDривет всем, добрый вечер."},
        // Without any character of UTF-8 around it, a high byte is not a stray: "Un café, s'il vous
        // plaît." in Windows-1252, and English ending in one 0xFF.
        {"windows-1252-accents.txt", QByteArray::fromHex("556e20636166e92c207327696c20766f757320706c61ee742e"), "Un café, s'il vous plaît."},
        {"english-high-byte.txt", QByteArray("Hello everyone, and welcome.\xFF"), "Hello everyone, and welcome.ÿ"},
        // The 7-bit ISO-2022 forms: 'ご清聴ありがとうございました。'.encode('iso2022_jp'),
        // '대한민국의 수도는 서울입니다.'.encode('iso2022_kr'), and '我们今天发布新产品。' through
        // ICU's uconv -t ISO-2022-CN. An escape that designates no character set (a terminal's
        // colour) leaves the text as it is.
        {"iso-2022-jp.txt", QByteArray::fromHex("1b2442243440364430242224" "6a242c24482426243424362424245e2437243f21231b2842"), "ご清聴ありがとうございました。"},
        {"iso-2022-kr.txt", QByteArray::fromHex("1b2429430e346b4751394e313940470f200e3c76353534420f200e3c2d3f6f4054344f34590f2e"),
         "대한민국의 수도는 서울입니다."},
        {"iso-2022-cn.txt", QByteArray::fromHex("1b2429410e4e5243473d714c6c3722323c5042327a463721230f"), "我们今天发布新产品。"},
        {"terminal-colour.txt", QByteArray("\x1b[1mBold\x1b[0m text"), "\x1b[1mBold\x1b[0m text"},
        // Text that switches only to JIS-Roman, whose 0x5C is the yen sign.
        {"iso-2022-jp-roman.txt", QByteArray("Tickets cost \x1b(J\\1,200\x1b(B at the door and \x1b(J\\800\x1b(B in advance. "
                                             "Doors open at seven; the talk begins at half past."),
         "Tickets cost ¥1,200 at the door and ¥800 in advance. Doors open at seven; the talk begins at half past."},
        // UTF-8 with a few pasted bytes, too few to tell their code page: they are lost, one
        // U+FFFD each, the rest is exact. An apostrophe from a Windows program, an é, and a
        // byte no code page reads.
        {"utf8-windows-apostrophe.txt", eveningWith("\x92"), eveningRead},
        {"utf8-windows-e-acute.txt", eveningWith("\xE9"), eveningRead},
        {"utf8-english-stray-ff.txt", eveningWith("\xFF"), eveningRead},
        // A paragraph pasted into UTF-8 from a program that wrote a code page reads in the code
        // page its bytes show, so it comes out as it was written: 8 quotation marks of
        // Windows-1252 after 21 of UTF-8, four German ones, a Hebrew sentence in Windows-1255,
        // and pasted text with more bytes beyond ASCII than the UTF-8 around it has characters.
        {"utf8-quotes-windows-note.txt", show.toUtf8() + encoded(floorNote, "windows-1252"), show + floorNote},
        {"utf8-german-windows-quotes.txt", germanWritten.toUtf8() + encoded(germanPasted, "windows-1252"), germanWritten + germanPasted},
        {"utf8-hebrew-windows-1255-sentence.txt", hebrewWritten.toUtf8() + encoded(hebrewPasted, "windows-1255"),
         hebrewWritten + hebrewPasted},
        {"utf8-english-windows-1252-paragraph.txt", englishWritten.toUtf8() + encoded(englishPasted, "windows-1252"),
         englishWritten + englishPasted},
        {"utf8-hebrew-windows-1255-paragraph.txt", hebrewGreeting.toUtf8() + encoded(hebrewPastedLong, "windows-1255"),
         hebrewGreeting + hebrewPastedLong},
        // Three accented letters tell no code page: lost, one U+FFFD a byte. German from DOS
        // (code page 850), which uchardet does not know, reads as text in that code page alone.
        {"utf8-french-windows-1252-paragraph.txt", frenchWritten.toUtf8() + encoded(frenchPasted, "windows-1252"),
         frenchWritten + pastedAsUtf8(frenchPasted)},
        {"utf8-german-dos-850-greeting.txt", greetingWritten.toUtf8() + encoded(greetingPasted, "ibm-850"), greetingWritten + greetingPasted},
        // A UTF-8 byte-order mark before Windows-1252 decides nothing: the text reads as it
        // does without it, and no letter of another code page comes of the mark.
        {"bom-windows-1252.txt", "\xEF\xBB\xBF" + encoded(french, "windows-1252"), french},
        // Cantonese in Big5-HKSCS, whose characters of the Hong Kong supplement (哋 咗 嚟 嘅)
        // Big5 reads as characters for private use.
        {"big5-hkscs.txt", encoded(cantonese, "Big5-HKSCS"), cantonese},
        {"windows-1255-lesson.txt", encoded(lesson, "windows-1255"), lesson},
        {"shift-jis-latin-names.txt", encoded(developerTalk, "windows-932"), developerTalk},
        // UTF-8 is taken as it is, whatever it holds: its bytes prove it. A Mac's Apple logo is a
        // character for private use.
        {"utf8-private-use.txt", QString::fromUtf8("Welcome to the \uF8FF keynote. We’ll begin in five minutes.").toUtf8(),
         QString::fromUtf8("Welcome to the \uF8FF keynote. We’ll begin in five minutes.")},
        {"windows-1254-dash.txt", encoded(turkish, "windows-1254"), turkish},
        {"windows-1257-dash.txt", encoded(lithuanian, "windows-1257"), lithuanian},
        {"shift-jis-full-width-title.txt", encoded(title, "windows-932"), title},
        {"shift-jis-vitamins.txt", encoded(vitamins, "windows-932"), vitamins},
        {"shift-jis-pronouns.txt", encoded(pronouns, "windows-932"), pronouns},
        {"shift-jis-pronouns-in-brackets.txt", encoded(pronounsInBrackets, "windows-932"), pronounsInBrackets},
        // A text may quote another writing system at length in its own encoding.
        {"shift-jis-russian-lesson.txt", encoded(russianInJapanese, "windows-932"), russianInJapanese},
        {"gbk-russian-lesson.txt", encoded(russianInChinese, "GBK"), russianInChinese},
        {"euc-kr-japanese-lesson.txt", encoded(japaneseInKorean, "EUC-KR"), japaneseInKorean},
        {"windows-1255-pointed-lesson.txt", encoded(pointedLesson, "windows-1255"), pointedLesson},
        {"windows-1255-pointed-thanks.txt", encoded(pointedThanks, "windows-1255"), pointedThanks},
        {"windows-1255-pointed-father.txt", encoded(pointedFather, "windows-1255"), pointedFather},
        // Bytes no encoding reads as text are refused, not shown as Hebrew points or letters
        // inside words: the DOS menu. A short GBK line ('谢谢大家。'.encode('gbk')) that uchardet
        // takes for UTF-8, whose three characters of UTF-8 are no text, reads in GBK by its words
        // of ICU's dictionary ("谢谢", "大家"). Mac Roman French reads in Mac Roman, which uchardet
        // does not name but the decoder weighs.
        {"box-drawing-437.txt", encoded(menu, "ibm-437"), unknownEncoding},
        {"gbk-line.txt", QByteArray::fromHex("d0bbd0bbb4f3bcd2a1a3"), "谢谢大家。"},
        {"macintosh-french.txt", encoded(macFrench, "macintosh"), macFrench},
        // Pointed Hebrew with a byte Windows-1255 does not define: read in Windows-1255, that byte
        // one U+FFFD, not as Greek whose capitals stand between small letters in words.
        {"windows-1255-pointed-lesson-stray-byte.txt", encoded(pointedLesson, "windows-1255") + "\xDF", pointedLesson + QChar(0xFFFD)},
        // UTF-8 is plainly UTF-8 whatever writing systems it mixes.
        {"utf8-greetings-stray-ff.txt", greetings.toUtf8() + "\xFF" + welcome.toUtf8(), greetings + QChar(0xFFFD) + welcome},
        // Half of a surrogate pair alone in UTF-16 is one U+FFFD, after a byte-order mark or
        // without one.
        {"utf16le-mark-lone-high.txt", QByteArray("\xFF\xFE", 2) + utf16("שלום", true) + QByteArray("\x3D\xD8", 2) + utf16(" עולם", true),
         QString::fromUtf8("שלום\uFFFD עולם")},
        {"utf16le-mark-russian-lesson-lone-high.txt",
         QByteArray("\xFF\xFE", 2) + utf16("ロシア語の挨拶を勉強しましょう：Здравствуйте、Привет", true) + QByteArray("\x00\xD8", 2) + utf16("、Спасибо。", true),
         QString::fromUtf8("ロシア語の挨拶を勉強しましょう：Здравствуйте、Привет\uFFFD、Спасибо。")},
        {"utf16be-mark-lone-low.txt", QByteArray("\xFE\xFF", 2) + utf16("日本語の", false) + QByteArray("\xDC\x00", 2) + utf16("台本です", false),
         QString::fromUtf8("日本語の\uFFFD台本です")},
        {"utf16le-lone-low.txt", utf16("日本語の台本", true) + QByteArray("\x00\xDC", 2) + utf16("です。", true),
         QString::fromUtf8("日本語の台本\uFFFDです。")},
        // Bytes pasted into UTF-8 that form characters of UTF-8 by chance are part of what was
        // pasted: a line reads in its code page, a word no code page tells is lost whole.
        {"utf8-shift-jis-line.txt", news.toUtf8() + encoded(economy, "windows-932") + thanks.toUtf8(), news + economy + thanks},
        {"utf8-koi8-r-word.txt", news.toUtf8() + encoded(bill, "KOI8-R") + thanks.toUtf8(), news + pastedAsUtf8(bill) + thanks},
        // In EUC-KR, 토마토를 holds the UTF-8 of 丶 and 並, each after a stray byte: no word of UTF-8
        // that lost bytes, but part of the line.
        {"utf8-euc-kr-line.txt", news.toUtf8() + encoded(garden, "EUC-KR") + thanks.toUtf8(), news + garden + thanks},
        {"utf8-gbk-word.txt", news.toUtf8() + encoded(north, "GBK") + thanks.toUtf8(), news + QString(4, QChar(0xFFFD)) + thanks},
        {"utf8-euc-kr-word.txt", news.toUtf8() + encoded(seoul, "EUC-KR") + thanks.toUtf8(), news + QString(4, QChar(0xFFFD)) + thanks},
        // Pasted from two programs: a Russian paragraph in Windows-1251 and a Greek sentence in
        // Windows-1253, or a Russian one in KOI8-R (which Windows-1251 reads as capitals), read
        // each in its own code page; a word after the paragraph in another code page, which
        // Windows-1251 reads as Russian as well, is lost.
        {"utf8-windows-1251-paragraph-windows-1253-sentence.txt",
         news.toUtf8() + encoded(tonight, "windows-1251") + fromOurGuest.toUtf8() + encoded(thanksForInviting, "windows-1253") + thanks.toUtf8(),
         news + tonight + fromOurGuest + thanksForInviting + thanks},
        {"utf8-windows-1251-paragraph-koi8-r-sentence.txt",
         news.toUtf8() + encoded(tonight, "windows-1251") + fromOurGuest.toUtf8() + encoded(thanksForInvitingRu, "KOI8-R") + thanks.toUtf8(),
         news + tonight + fromOurGuest + thanksForInvitingRu + thanks},
        {"utf8-windows-1251-paragraph-greek-word.txt",
         news.toUtf8() + encoded(tonight, "windows-1251") + andNow.toUtf8() + encoded(goodMorning, "windows-1253") + thanks.toUtf8(),
         news + tonight + andNow + pastedAsUtf8(goodMorning) + thanks},
        {"utf8-windows-1251-paragraph-hebrew-words.txt",
         news.toUtf8() + encoded(tonight, "windows-1251") + andNow.toUtf8() + encoded(thanksMany, "windows-1255") + thanks.toUtf8(),
         news + tonight + andNow + pastedAsUtf8(thanksMany) + thanks},
        // A character of UTF-8 that code-page text forms by chance is no evidence of UTF-8: "é NBSP »"
        // in Windows-1252 is 頻, "е…»" in Windows-1251 养, "ك؟" in Windows-1256 ߿.
        {"windows-1252-guillemets.txt", encoded(motto, "windows-1252"), motto},
        {"windows-1251-ellipsis.txt", encoded(soWhat, "windows-1251"), soWhat},
        {"windows-1256-question.txt", encoded(howAreYou, "windows-1256"), howAreYou},
        // Names with a capital inside read in Windows-1251, not as Hebrew with points.
        {"windows-1251-gosduma.txt", encoded(duma, "windows-1251"), duma},
        {"windows-1251-rusgidro.txt", encoded(rusGidro, "windows-1251"), rusGidro},
        {"windows-1251-himprom.txt", encoded(himProm, "windows-1251"), himProm},
        // UTF-16 without a byte-order mark wins only on clear evidence, never because nothing else
        // reads the bytes: a short Cantonese line, a DOS menu in code page 850, a Shift JIS line of
        // full-width letters.
        {"big5-hkscs-line.txt", encoded(thanksAll, "Big5-HKSCS"), thanksAll},
        {"box-drawing-850.txt", encoded(spanishMenu, "ibm-850"), unknownEncoding},
        {"shift-jis-full-width-agenda.txt", encoded(agenda, "windows-932"), agenda},
        // A word or two alone, which uchardet takes for another writing system: the code pages
        // of every writing system are weighed, and where the bytes do not tell readings apart,
        // the file is refused, not shown in another alphabet. Russian in KOI8-R reads as
        // Hebrew with two points on a letter and after a geresh, or as Greek in the wrong
        // case; Greek capitals in ISO-8859-7 as Hebrew with two points on a letter; Arabic in
        // ISO-8859-6 as Hebrew with a sin dot on dalet; Russian in code page 855 as Thai with
        // two vowels on a consonant; French in code page 850 as full-width Latin inside a word;
        // Russian in Windows-1251 as pointed Arabic.
        {"koi8-r-greeting.txt", encoded(greeting, "KOI8-R"), greeting},
        {"koi8-r-thanks.txt", encoded(QString::fromUtf8("Спасибо"), "KOI8-R"), QString::fromUtf8("Спасибо")},
        {"iso-8859-7-end.txt", encoded(QString::fromUtf8("ΤΕΛΟΣ"), "ISO-8859-7"), QString::fromUtf8("ΤΕΛΟΣ")},
        {"iso-8859-6-thanks.txt", encoded(QString::fromUtf8("شكرا"), "ISO-8859-6"), QString::fromUtf8("شكرا")},
        {"ibm-855-end.txt", encoded(QString::fromUtf8("Конец"), "ibm-855"), QString::fromUtf8("Конец")},
        {"ibm-850-theatre.txt", encoded(QString::fromUtf8("Théâtre"), "ibm-850"), QString::fromUtf8("Théâtre")},
        {"windows-1251-greeting.txt", encoded(greeting, "windows-1251"), greeting},
        // Romanian in Windows-1250, whose ă and ş Windows-1252 reads as Portuguese ã and º.
        {"windows-1250-romanian.txt", encoded(market, "windows-1250"), market},
        // Hebrew that reads as Greek ending in a sigma not final; Russian capitals that read as
        // Greek capitals as well.
        {"iso-8859-8-end.txt", encoded(QString::fromUtf8("סוף"), "ISO-8859-8"), unknownEncoding},
        {"windows-1251-attention.txt", encoded(attention, "windows-1251"), unknownEncoding},
        // Ukrainian in KOI8-U, which uchardet names KOI8-R (whose box drawing stands for і, ї, є, ґ).
        {"koi8-u-ukrainian.txt", encoded(ukrainian, "KOI8-U"), ukrainian},
        // Pasted into a Hebrew script: Spanish in Windows-1252 whose only letter beyond ASCII is ñ,
        // which ISO-8859-10 (uchardet's guess) reads as Latvian ņ, as plausibly: lost, not guessed.
        // Korean in EUC-KR whose "바다에" holds the UTF-8 of two Arabic letters between stray bytes:
        // they belong to the pasted bytes, a line that reads whole, or a word that is lost.
        {"utf8-hebrew-spanish-n-tilde-windows-1252.txt", guestFromSpain.toUtf8() + encoded(tomorrowMorning, "windows-1252") + thanks.toUtf8(),
         guestFromSpain + pastedAsUtf8(tomorrowMorning) + thanks},
        {"utf8-hebrew-korean-euc-kr-line.txt", guestFromSpain.toUtf8() + encoded(toTheSea, "EUC-KR") + thanks.toUtf8(),
         guestFromSpain + toTheSea + thanks},
        {"utf8-hebrew-korean-euc-kr-word.txt", guestFromSpain.toUtf8() + encoded(toTheSea.left(3), "EUC-KR") + thanks.toUtf8(),
         guestFromSpain + QString(6, QChar(0xFFFD)) + thanks},
        // Stray bytes against words of other writing systems in English scripts in UTF-8.
        apostropheAfter("utf8-greek-word-windows-apostrophe.txt", "Ελλάδα", 1),
        apostropheAfter("utf8-ukrainian-word-windows-apostrophe.txt", "Київ", 1),
        apostropheAfter("utf8-georgian-city-in-russian-windows-apostrophe.txt", "Тбилиси", 1),
        apostropheAfter("utf8-30-lines-russian-word-windows-apostrophe.txt", "Москва", 30),
        apostropheAfter("utf8-30-lines-arabic-word-windows-apostrophe.txt", "القاهرة", 30),
        apostropheAfter("utf8-30-lines-thai-word-windows-apostrophe.txt", "กรุงเทพ", 30),
        {"utf8-greek-word-windows-quotes.txt", series.toUtf8() + '\x93' + "Ελλάδα" + '\x94' + sunday.toUtf8(),
         series + QChar(0xFFFD) + QString::fromUtf8("Ελλάδα") + QChar(0xFFFD) + sunday},
        // A German name pasted in GB 18030 into Spanish whose accented letters GB 18030 reads as
        // ideographs inside its words: lost, the Spanish as written.
        pastedLost("utf8-spanish-gb18030-name.txt", "Cardiología y pediatría, con ", QString::fromUtf8("Müller"), "GB18030", ".\n"),
        // Bulgarian pasted from a Mac into a Korean script: Windows-1251 reads its lower case
        // alike, its capitals as Serbian letters and its ellipsis as a capital after small letters.
        pastedAsWritten("utf8-korean-mac-cyrillic-line.txt", "오늘의 손님입니다.\n", bulgarianLine, "x-mac-cyrillic", "감사합니다.\n"),
        // Afrikaans whose only characters beyond ASCII are quotation marks, dashes and an
        // ellipsis, pasted from Windows into an Arabic script: code page 850 reads them as
        // letters glued to the words (ô, ö, û, à), which cost no less.
        pastedAsWritten("utf8-arabic-windows-1250-quotes-and-dashes.txt", "مرحبا بكم في البرنامج.\n", afrikaansPunctuated, "windows-1250", "شكرا.\n"),
        // Japanese pasted in Johab, two of whose characters form Arabic "ݭݿ" of UTF-8 between a
        // "~" its character before writes and a stray byte: no word of the script's, lost with the
        // paste.
        {"utf8-armenian-johab-line.txt", QByteArray("Բարեւ ձեզ։\n") + johabLine + "Շնորհակալութիւն։\n",
         QString::fromUtf8("Բարեւ ձեզ։\n") + MatrixCoding::repairedPaste(johabLine) + QString::fromUtf8("Շնորհակալութիւն։\n")},
        // An Irish word quoted with a Mac's quotation marks: the marks are lost, the word, whose
        // á stands between them, stays as written.
        {"utf8-irish-word-in-mac-quotes.txt", QByteArray("Tá an fear ag caint faoin \xe3procháin\xd2 inniu.\n"),
         QString::fromUtf8("Tá an fear ag caint faoin \uFFFDprocháin\uFFFD inniu.\n")},
        // A Tibetan syllable of one letter and its subjoined ones quoted with Windows guillemets:
        // the marks are lost, the syllable stays as written.
        {"utf8-tibetan-syllable-in-windows-guillemets.txt", QByteArray("བཀྲ་ཤིས་བདེ་ལེགས། \xabསྒྲ\xbb ཞེས་པ།\n"),
         QString::fromUtf8("བཀྲ་ཤིས་བདེ་ལེགས། \uFFFDསྒྲ\uFFFD ཞེས་པ།\n")},
        // A Slovak word pasted from Windows into an English line with a dash of UTF-8: Mac Roman
        // reads the word as "ökrupuæa" and the dash as "‚Äî"; the dash is the script's own.
        pastedLost("utf8-english-dash-windows-1250-word.txt", "Tonight — a word from our guest in Bratislava, who says ", QString::fromUtf8("škrupuľa"),
                   "windows-1250", " is her favourite word.\n"),
        // Serbian pasted from a Mac into a Korean script: Windows-1251 reads it at the same cost,
        // with capitals inside two of its words ("бАеловача") where the Mac's reading has none.
        pastedAsWritten("utf8-korean-mac-cyrillic-serbian-line.txt", "대립돼 잡수신 부심한 밥장사할 까치.\n", serbianLine, "x-mac-cyrillic", "초과해 파닥한 포세이돈.\n"),
        // Belarusian in KOI8-U between a Serbian script's quotation marks: ISO 8859-3 reads it at
        // no more bits as Latin letters that no one language holds together, where Belarusian
        // holds all of KOI8-U's.
        pastedAsWritten("utf8-serbian-koi8-u-belarusian-quoted.txt", "Ово је „", QString::fromUtf8("салдафонскі гартаю"), "KOI8-U", "“ рекао.\n"),
        // Belarusian in Mac Cyrillic in an Armenian script: Windows-1251 reads its і as ґ, which
        // no alphabet that holds ы holds, and the paste is lost rather than read so.
        pastedLost("utf8-armenian-mac-cyrillic-belarusian-quoted.txt", "Բարև ձեզ։\nԹելկծիկ «", QString::fromUtf8("трамбавальны збанкі"), "x-mac-cyrillic",
                   "» բաղձանք։\n"),
        // Greek from a Mac, which the decoder does not read: Windows-1251 reads it as letters all
        // Russian's, "ё мейфпщтзЭб", and Mac Cyrillic as Ukrainian's and Russian's together, but
        // a capital inside a word tells no language's text.
        {"mac-greek-line.txt", encoded(QString::fromUtf8("Η λειτουργία ακυρώθηκε\n"), "x-mac-greek"), unknownEncoding},
        // Greek in code page 737, which the decoder does not read either: code page 866 reads it as
        // Russian's letters in words that begin small and take capitals again and again inside
        // ("йЬваЫжЫЬхблЬк"), as no name does.
        {"ibm-737-greek-line.txt", encoded(QString::fromUtf8("Προσθήκη του τρέχοντος φακέλου στους σελιδοδείκτες\n"), "ibm-737"), unknownEncoding},
        // A Japanese name pasted in GBK before "’s" in a Telugu script: its last character and the
        // apostrophe's first byte form "ƽ" of UTF-8; the name is lost, the apostrophe stays.
        pastedLost("utf8-telugu-gbk-name-apostrophe.txt", "సాగించినాడు ముసి ", QString::fromUtf8("竹ノ子平"), "GBK", "’s ఖండనగా అస్థిపంజరం.\n"),
        // Swedish in ISO 8859-13, whose quotation marks Latin-1 reads as "¡" closing a word.
        {"iso-8859-13-swedish.txt", encoded(QString::fromUtf8("Välmöblerad 111 begripliggjort emblematik korphockey armbandsklocka korngul, ”myntenhet dramatisering”."), "ISO-8859-13"),
         "Välmöblerad 111 begripliggjort emblematik korphockey armbandsklocka korngul, ”myntenhet dramatisering”."},
        // Chinese lines in GBK pasted into a Tibetan script: the Korean code page reads them at
        // fewer bits, as syllables with ideographs standing alone between them ("빎禱엊鬼긱").
        pastedAsWritten("utf8-tibetan-gbk-lines.txt", "ཀྭའི་ཚེའུ.\n", chineseLines, "GBK", "གཙ་གད་གཏེའུ.\n"),
        // A Hebrew word pasted in Windows-1255 into a Kurdish script, which no code page reads
        // alone: the Korean code page read the file whole, "Dilbixwîn" as "Dilbixw챤n".
        pastedLost("utf8-kurdish-windows-1255-word.txt", "Dilbixwîn diherike ", QString::fromUtf8("מדקלמותיהם"), "windows-1255", " helbestyar pirs.\n"),
        // A Japanese word pasted in GBK into a Spanish script: GB 18030 reads the file whole at
        // fewer bits than UTF-8 that loses the paste, with its á as "谩" inside two words.
        pastedLost("utf8-spanish-gbk-word.txt", "Transformar ", QString::fromUtf8("奮い起せ"), "GBK", " contrahaz aterirás aerodinámico amigabilidad.\n"),
        // A Russian word in code page 855 glued to Chinese, whose first two bytes form an Arabic
        // letter of UTF-8: the Chinese word stays, the paste is lost.
        pastedLost("utf8-chinese-word-glued-ibm-855-word.txt", "今天的嘉宾", QString::fromUtf8("пахнут"), "ibm-855", " 欢迎。\n"),
        // A Russian line pasted in code page 855 into an Armenian script: "Уха" forms "赠" of
        // UTF-8 right before the rest of the paste, a Chinese letter no word of the script has.
        pastedAsWritten("utf8-armenian-ibm-855-line.txt", "Ձեւական - գայթակղեցնել համառօտախօսութիւն...\n", QString::fromUtf8("Ухажер чищенный облупиться."),
                        "ibm-855", "\nԱպացուցել վաթսուներեքանոց բնածնութիւն.\n"),
        // A Russian word in Windows-1251 glued to a Chinese letter that stands alone: Chinese
        // is the script's own, and its letter stays; the paste is lost.
        pastedLost("utf8-chinese-letter-glued-windows-1251-word.txt", "我们欢迎 是", QString::fromUtf8("привет"), "windows-1251", " 朋友。\n"),
        // A French line that opens on a quotation it closes, which ISO 8859-2 reads as
        // "Ťinvaincuť".
        writtenIn("windows-1252-french-quotation-line.txt", "«invaincu» desmodonte effiler.", "windows-1252"),
        // A Spanish heading in code page 852, whose á Latin-1 reads as a no-break space inside
        // the word ("sab tico").
        writtenIn("ibm-852-spanish-heading.txt", "Chalchicomula intencionalmente sabático impreso", "ibm-852"),
        // Polish in code page 852, whose ą Mac Roman reads as a bullet glued to the word ("s•",
        // "zostan•"); Italian in code page 850, whose ò Windows-1252 reads so ("pu•"), and which
        // nothing else reads for sure.
        writtenIn("ibm-852-polish-line.txt", "i są one przypisane, kolejno, do $1, $2, .. $n. Gdy nie zostaną podane", "ibm-852"),
        {"ibm-850-italian-line.txt", encoded(QString::fromUtf8("pacchetto non può contenere newline\n"), "ibm-850"), unknownEncoding},
        // Chinese in EUC-JP, which Windows-874 reads as Thai at fewer bits, with its bullet, the
        // fongman, glued to a word before a digit ("สธท๏1").
        writtenIn("euc-jp-chinese-usage-line.txt", "用法：%s 文件1 文件2\n", "EUC-JP"),
        // Chinese in GB 18030, which the Unified Hangul Code reads as Hangul in common use at
        // fewer bits ("훨부돨롸몰륜떼굳빔쫠"), and Japanese in GBK, which EUC-JP reads with other
        // ideographs ("慌嗤…晒"): the right readings write words of ICU's dictionary ("任何",
        // "分隔", "忽略"; "共有"). A Korean line whose reading in GB 18030 holds one such word by
        // chance ("林家") stays Korean.
        writtenIn("gb18030-chinese-line.txt", "任何的分隔符都被忽略\n", "GB18030"),
        writtenIn("gbk-japanese-line.txt", "共有カタログをクラスタ化できません\n", "GBK"),
        writtenIn("windows-949-korean-line.txt", "주소 목록 처리 오류.\n", "windows-949"),
        // Japanese in GBK, which EUC-JP reads as "音苧なメディア" at a few bits more, not clearly
        // more: its one word of the dictionary, "不明", settles it. Japanese in the Big5 of a code
        // page with kana, which Big5-HKSCS reads with "不正" but other kana and a circled number
        // among them, and a sign more than GB 18030's reading, stays refused.
        writtenIn("gbk-japanese-media-line.txt", "不明なメディアタイプです.\n", "GBK"),
        {"big5-kana-japanese-line.txt", QByteArray::fromHex("a4a3a5bfc6ce4c4441502055524c20222573223a20c76dc6fac7a5c757c6b0c6a6c6eec6e2c6bfc6f70a"), unknownEncoding},
        // Dutch writes "ij" as one letter too: a Dutch line between two pasted ones is the
        // script's own, and so is a Dutch heading in the Korean code page.
        {"utf8-dutch-ibm-850-and-windows-874-lines.txt",
         encoded(QString::fromUtf8("Heyecan mezinahî civaknas jêkirin, ard.\n"), "ibm-850") + QByteArray("Berkenrode reuzenwerk Nobelprĳs.\n") +
             encoded(QString::fromUtf8("Giustificato, assaggiare — pardalide dello 1483.\n"), "windows-874") + QByteArray("Opbouwwerker, astronoom ‘inspectieplan’.\n"),
         QString::fromUtf8("Heyecan mezinah\uFFFD civaknas j\uFFFDkirin, ard.\nBerkenrode reuzenwerk Nobelprĳs.\nGiustificato, assaggiare \uFFFD pardalide dello 1483.\nOpbouwwerker, astronoom ‘inspectieplan’.\n")},
        writtenIn("euc-kr-dutch-line.txt", "Bloedingstĳd pro-Deozaak, schubsgewĳs.", "EUC-KR"),
        // Its capital opens a word of the script's own ("Ĳssel"); in a code page's reading it is
        // weighed as a letter of no language, which the Korean code page makes of GBK's "é"
        // ("rĲpudiation", "Ĳgisz").
        pastedAsWritten("utf8-dutch-windows-1252-line.txt", "Wij fietsen langs de Ĳssel.\n", QString::fromUtf8("Ça été déjà vu.\n"), "windows-1252", "Tot morgen!\n"),
        writtenIn("gbk-french-heading.txt", "Daon répudiation Antigone épiglotte", "GBK"),
        writtenIn("gbk-hungarian-line.txt", "Taurin égisz omnipotens email.", "GBK"),
        // A Ukrainian line pasted in code page 855 into a Gujarati script: "пі" forms the Arabic
        // sign "؊" of UTF-8 inside the paste, punctuation of a writing system no word of the
        // script has.
        pastedAsWritten("utf8-gujarati-ibm-855-line.txt", "દમકશી ઢીંગલ ખમીરવાળું — Bridge.\n", QString::fromUtf8("Найхижіше ток-пісін боулінг.\n"), "ibm-855",
                        "ઘરેણે ગાયિકા ટ્રેંડ દુષ્પાચ્ય.\n"),
        // The Armenian full stop after a French word in Windows-1252 is the script's own.
        pastedLost("utf8-armenian-windows-1252-word.txt", "Մենք սիրում ենք ", QString::fromUtf8("Crème brûlée"), "windows-1252", "։ Շնորհակալություն։\n"),
        // Lines that open on an ellipsis or a quotation mark before a small letter, which code
        // pages of other families read as a capital ("Öand", "Еи").
        writtenIn("windows-1252-subtitles-ellipsis.txt", "He paused.\n…and then he left.\n…or so they say.\n", "windows-1252"),
        // Apostrophes inside words, on the byte Mac and DOS code pages give a letter: Mac Roman
        // reads "donít" at fewer bits, and uchardet names Mac Central European for the first.
        writtenIn("windows-1252-english-apostrophes.txt", "I don’t know, it’s fine and we’ll see.\n", "windows-1252"),
        writtenIn("windows-1252-english-contractions.txt", "We’re here. They’ll come. It’s done.\n", "windows-1252"),
        writtenIn("windows-1252-french-elisions.txt", "C’est l’été, j’ai faim.\n", "windows-1252"),
        writtenIn("windows-1252-catalan-elisions.txt", "no s’ha pogut crear l’arbre de cerca\n", "windows-1252"),
        // Mac Roman's í far inside words, where no contraction or elision puts an apostrophe, and
        // Mac Central European's, which Windows-1250 reads so too.
        writtenIn("macintosh-portuguese-i-acute.txt", "Impossível abrir o ficheiro: %s\n", "macintosh"),
        writtenIn("macintosh-spanish-i-acute.txt", "Opciones de la línea de mandatos específicas\n", "macintosh"),
        writtenIn("x-mac-centraleurroman-slovak-i-acute.txt", "Napísali %s, %s a %s\n", "x-mac-centraleurroman"),
        // Quotation marks at a word's edges, which Mac Roman reads as "ì" and "î" at as many bits,
        // and a plural's apostrophe that closes its word.
        writtenIn("windows-1252-english-quoted-word.txt", "under common control with You. For purposes of this definition, “control”\n", "windows-1252"),
        writtenIn("windows-1252-english-plural-possessive.txt", "contributors’ name, logo, or trademarks.\n", "windows-1252"),
        // Quotation marks around what ASCII punctuation begins: Mac Roman reads "ë%dí".
        writtenIn("windows-1252-english-quoted-placeholders.txt",
                  "print_command: bad connector ‘%d’\n‘%s’: is a special builtin\nunexpected token ‘%c’ in conditional command\n", "windows-1252"),
        // The closing single quotation mark, which is also the apostrophe, after ASCII punctuation.
        writtenIn("windows-1252-english-quote-closed-after-punctuation.txt",
                  "list of items.  If ‘in WORDS ...;’ is not present, then ‘in “$@”’ is\n", "windows-1252"),
        // French guillemets between spaces, which Windows-874 reads as Thai "ซ" and "ป" at fewer bits.
        writtenIn("windows-1252-french-spaced-guillemets.txt", "drapeau « %s » inconnu pour le conffile « %s »\n", "windows-1252"),
        // A no-break space after a word of one letter, as Czech and Polish typesetting puts it;
        // code page 852 reads that byte as "á".
        writtenIn("windows-1250-czech-no-break-space.txt", "v\u00A0souboru se nelze pohybovat\n", "windows-1250"),
        writtenIn("windows-1250-polish-no-break-spaces.txt", "Plik jest w\u00A0katalogu i z\u00A0powrotem.\n", "windows-1250"),
        // Windows-1258 writing an accent apart, after its vowel, where Windows-1250 reads the
        // byte as "ě" and the detector names that code page.
        writtenIn("windows-1258-french-acute-apart.txt", "Margoulette cyprote\u0301rone Geel «graticulation, 580» Al-Khawarizmi carmer.",
                  "windows-1258"),
        // Mac Central European's ž stands on that byte, and Slavic words write it after a vowel.
        writtenIn("x-mac-centraleurroman-bosnian-z-after-vowel.txt", "Modeliran istraživalac.", "x-mac-centraleurroman"),
        // Windows-1250's ě after an n is Windows-1258's acute, which composes "ń" with it: a letter
        // Vietnamese does not write.
        writtenIn("windows-1250-czech-e-caron-after-n.txt", "Vím něco nového.", "windows-1250"),
        // Windows-1250's guillemets are ISO 8859-3's "Ğ" and "ğ": around a quotation they are guillemets.
        writtenIn("windows-1250-basque-guillemets.txt", "Bereter, kaskutsik hinderraiokeen, usagari «moldetegi hausko».", "windows-1250"),
        // Guillemets around a quotation, as Catalan, Norwegian and Albanian quote, where the
        // languages the letters of another code page would make do not ("automŕticament", Slovak;
        // "Āpne", Latvian; "pėr", Lithuanian). The marks of the root locale ("“…”") are every
        // language's and tell nothing: Croatian quotes with "„…“" and writes "“%s”" too. Nor do
        // marks between writing systems: Hebrew writes "„…”", whose low mark CLDR gives Bulgarian
        // and Russian, not Hebrew;
        // nor marks that pair as no language quotes, or one left over: "»" between the items of
        // a menu, which Hungarian quotes with ("»…«"), is no sign of "Versőes" or "Saglabât".
        writtenIn("windows-1252-catalan-guillemets.txt", "Si és «TRUE» (cert), s'enviaran automàticament.", "windows-1252"),
        writtenIn("macintosh-norwegian-guillemets.txt", "Åpne «%s».", "macintosh"),
        writtenIn("windows-1250-albanian-guillemets.txt", "ID e grupit për «drag and drop» e skedave", "windows-1250"),
        writtenIn("x-mac-centraleurroman-croatian-english-quotation.txt", "Nemoguća obrada DNS odgovora za “%s”:", "x-mac-centraleurroman"),
        writtenIn("windows-1255-hebrew-low-quotation.txt", "למדפסת „%s” אזלו חומרי הפיתוח.", "windows-1255"),
        writtenIn("windows-1252-portuguese-menu-path.txt", "Arquivo » Propriedades » Versões", "windows-1252"),
        writtenIn("windows-1257-latvian-menu-path-and-quotation.txt", "Izvēlieties Fails » Saglabāt kā “%s”", "windows-1257"),
        writtenIn("windows-1258-galician-acute-apart.txt", "Voluptuosidade, Boazo 265 – pe\u0301lar “Maaldert”…", "windows-1258"),
        // Spanish written decomposed in Windows-1258: Mac Central European reads its acute, after
        // "o" and before "n", as "ž". Before a consonant the mark wins.
        writtenIn("windows-1258-spanish-acute-before-consonant.txt", "Descendencia salomo\u0301nico.", "windows-1258"),
        // Windows-1258's acute written apart and its quotation marks are code page 850's "ý",
        // "ô", "ö" and "ä": the marks and the quotation tell the readings apart together.
        writtenIn("windows-1258-spanish-quotation-acute-apart.txt", "Dijo “adio\u0301s” y se fue.", "windows-1258"),
        writtenIn("windows-1258-icelandic-low-quotation-acute-apart.txt", "Pu\u0301kk 1734 skerptust, „viljasterku“.", "windows-1258"),
        // Mac Cyrillic's capitals are Windows-1251's dashes and quotation marks: a heading whose
        // only capital begins it reads in Windows-1251 as "–ард…".
        writtenIn("x-mac-cyrillic-mongolian-heading.txt", "Цардагдагдацгаа томбойлгогдосхий нэтгэнэсхий", "x-mac-cyrillic"),
        // Mac Cyrillic's "С", "„" and "“" are Windows-1251's "‘", "Ч" and "Т": quotation marks that
        // open and close a quotation, not capitals at a word's end. The same line in Windows-1251
        // reads in Mac Cyrillic as "—лоение ДвоспрещуУ".
        writtenIn("x-mac-cyrillic-russian-quotation.txt", "Слоение „воспрещу“.", "x-mac-cyrillic"),
        writtenIn("windows-1251-russian-quotation.txt", "Слоение „воспрещу“.", "windows-1251"),
        // A line of dialogue: Windows-1251's "— Л" is Mac Cyrillic's "Ч Ћ", which uchardet takes it for.
        writtenIn("windows-1251-russian-dialogue.txt", "— Ладно, у нас дом и сад, а там река.", "windows-1251"),
        // And its "С" alone before a small letter is Mac Cyrillic's "—": no line of dialogue.
        writtenIn("windows-1251-russian-preposition.txt", "С ним все хорошо, у нас дом.", "windows-1251"),
        // Mac Cyrillic's "О" and "Д" are Windows-1251's "Ћ" and "„": capitals both at the first,
        // a quotation mark nothing closes at the second.
        writtenIn("x-mac-cyrillic-bulgarian-capitals.txt", "Овалване Qadhafi корелативен Дуков.", "x-mac-cyrillic"),
        // A micro sign between a number and its unit, which code page 852 reads as "5 Ám", and
        // uchardet takes for it.
        writtenIn("windows-1252-english-micro-sign.txt", "A layer of 5 µm.", "windows-1252"),
        // English closes a quotation opened before the text began: Mac Roman's "î" in its place
        // is no likelier.
        writtenIn("windows-1252-english-closing-quotation-mark.txt", "and that was all we knew”.", "windows-1252"),
        writtenIn("windows-1252-english-closing-quotation-mark-inside.txt", "and so on” he said, and left the room.", "windows-1252"),
        // Scottish Gaelic's "ì" is an acute written apart in Windows-1258, which composes "Ḿ" with
        // the "M" before it: no cheaper for being an accent.
        writtenIn("windows-1252-scottish-gaelic-heading.txt", "Mì-chaoimhneil friochdam phìceir fhoinneibh", "windows-1252"),
        // Finnish writes ä again and again in a word ("pääkäyttäjä", five times), never in the
        // same three letters as often.
        writtenIn("iso-8859-1-finnish-a-diaeresis-five-times.txt", "Kirjaudu pääkäyttäjänä.\nKuulokkeiden ääniyhdyskäytävä\n", "ISO-8859-1"),
        // "а" is a third of the letters of a short Russian line.
        writtenIn("ibm-866-russian-one-letter-a-third.txt", "аппаратная плавающая запятая,", "ibm-866"),
        // A sentence may open on a quotation, and Icelandic's "Í" (in) alone as its first word.
        writtenIn("iso-8859-15-icelandic-quoted-capital-word.txt", "'Í lagi' hnappur", "ISO-8859-15"),
        // Albanian in code page 852 ending a word on "ë", Windows-1252's per mille sign: no sign follows
        // a word so. Nothing else tells code page 852 from the other DOS code pages; the file is refused.
        {"ibm-852-albanian-e-diaeresis-at-word-end.txt", encoded(QString::fromUtf8("Porositke ekologjisë."), "ibm-852"), unknownEncoding},
        // Guarani in ISO-8859-10 ending a word on "ĩ", Latin-1's micro sign, which stands before a
        // unit's letters. Nothing tells it from ISO-8859-2's "ľ", and the file is refused.
        {"iso-8859-10-guarani-i-tilde-at-word-end.txt",
         encoded(QString::fromUtf8("Potaite pycha'ĩ 1081 pipi musulmán asturiano Narraganset yvytu López."), "ISO-8859-10"), unknownEncoding},
        // A registered sign after a name, which code page 850 reads as "«" and Mac Central European
        // as "ģ" glued to the word: nothing tells which, and the file is refused, not shown as either.
        {"windows-1252-registered-sign.txt", QByteArray("2021 Unicode\xae, Inc."), unknownEncoding},
        // Swedish opens a quotation with "”" too: no letter of Mac Roman's stands before it.
        writtenIn("windows-1252-swedish-quotation.txt", "Han sa att ”det var bra” och gick.", "windows-1252"),
        // Mac Cyrillic's "С" is Windows-1251's "‘" glued to the word, and its "і" Windows-1251's "ґ":
        // the quotation mark nothing closes tells them apart, as the letters, both Ukrainian, do not.
        writtenIn("x-mac-cyrillic-ukrainian-heading.txt", "Супресорний найвикривленіший дейксис", "x-mac-cyrillic"),
        // Mongolian in code page 855, whose "лалц" is the bytes of UTF-8's "РФ": a word too short
        // to tell UTF-8 by, which code page 855 read whole reads as the letters written.
        writtenIn("ibm-855-mongolian-utf8-by-chance.txt",
                  "Золбишролцуул муухай зэнгэрлэх хядалдагдацгаа шавхар муухай.\n"
                  "Могдойлгох солиотуулалц муухай халцархайтуулалцуулчих муухай хиазалсхийлгэчих.\n"
                  "Соёнгоро могдойлгох анилдацгаачих зэнгэрлэх золбишролцуул золбишролцуул.\n"
                  "Бартаадуулалц могдойлгох зэнгэрлэх соёнгоро зэнгэрлэх могдойлгох.\n"
                  "Суунагт солиотуулалц соёнгоро хядалдагдацгаа золбишролцуул солиотуулалц.\n",
                  "ibm-855"),
        // Mac Cyrillic's Х and ј are Windows-1251's bullet and "А": a capital inside a word that
        // begins with a small letter, which no name holds ("ХимПром" begins with a capital).
        writtenIn("x-mac-cyrillic-serbian-heading.txt", "Хипокористик бјелогардистички хуманоид", "x-mac-cyrillic"),
        // Mac Cyrillic's С is Windows-1251's opening single quotation mark, which closes nothing here.
        writtenIn("x-mac-cyrillic-russian-capital-es.txt", "Свежевскопанный подрамок.", "x-mac-cyrillic"),
        // Em dashes between words written tight, which Mac Roman and code page 850 read as "ó"
        // and "ù" at fewer bits.
        writtenIn("windows-1252-english-tight-em-dashes.txt", "He was—as always—late, and she—well—left.\n", "windows-1252"),
        writtenIn("windows-1252-german-quotation.txt", "„ja, das ist\ngut“, sagte er.\n", "windows-1252"),
        writtenIn("windows-1251-russian-ellipsis.txt", "…и тогда он ушёл.\n", "windows-1251"),
        // A Czech line in ISO-8859-10 in an Armenian script: Windows-1250 reads its "ž" as "Ľ", a
        // capital between small letters. No code page weighed reads it all right: it is lost.
        pastedLost("utf8-armenian-iso-8859-10-czech.txt", "Թռչնաբուծութիւն՝ մեխ ոսկրաթաղանթ վեհանձնութիւն ճառախօս՝ նօտար Անանիա.\n",
                   QString::fromUtf8("Rainetová 957 rozčesávání Blažová 2023 oslík Derková."), "ISO-8859-10",
                   "\nԱրատաւորութիւն «մեղսաթաթախ առաջնակողմ»...\n"),
        // A Ukrainian line in code page 855 in a Telugu script: "ідвих" after a space forms UTF-8's
        // "늦뷵", the second syllable out of common use, against the stray bytes after it.
        pastedAsWritten("utf8-telugu-ibm855-rare-syllable.txt", "జయముగల అన్యాయమును.\n", QString::fromUtf8("Реєстрація і відвихатися швидко."),
                        "ibm-855", "\nడెలిగేట్.\n"),
        // A Russian line in code page 866 in a Hebrew script: "чавший" forms UTF-8's "砢訩", two
        // ideographs out of common use against the stray bytes before them.
        pastedAsWritten("utf8-hebrew-ibm866-rare-ideographs.txt", "שלום לכולם.\n", QString::fromUtf8("Он зоблюдничавший, 220 не больше."), "ibm-866",
                        "\nסוף.\n"),
        // A Russian line in code page 866 in a Telugu script: "ымахив" forms UTF-8's "묠娢", a
        // syllable and an ideograph out of common use that ICU's dictionary makes no word of. In a
        // Chinese script such a pair is the script's own word, whatever touches it ("狼獾" before
        // an apostrophe pasted from Windows-1255, too little to tell its code page).
        pastedAsWritten("utf8-telugu-ibm866-syllable-and-ideograph.txt", "దైవాత్మ, ఉపాధ్యాయురాలు.\n",
                        QString::fromUtf8("Лгущий вымахивавший профилирующий."), "ibm-866", "\nవిడుచుట.\n"),
        pastedLost("utf8-chinese-windows-1255-apostrophe-rare-word.txt", "滿師人格財政投入 狼獾", QString::fromUtf8("’"), "windows-1255", "s 傳球潘與林。\n"),
        // Serbian lines in GBK, whose only bytes beyond ASCII are two dashes (each with "C" for its
        // second byte), after an Italian line of UTF-8 with a word in guillemets: GB 18030 reads
        // the whole file, the guillemets as "芦" and "禄".
        pastedLost("utf8-italian-guillemets-gbk-serbian-dashes.txt", "Scolpire «spartisce».\n",
                   QString::fromUtf8("Henderson – Kurepa mitologijski 24 Gogen ranofeudalni guzara.\nPrejezditi zaokvirivati henderson "
                                     "Austria.\nPodgrijevanje – 1907.\nPoluarijanac Lenoar.\n"),
                   "GBK", "Rammollimento mormorio vociferare 22, Ciorlano serviziale.\n"),
        // A Korean line in EUC-KR in a Lao script: "기름" forms UTF-8's "߱⸧", a mark and a bracket
        // that closes nothing, which belong to the paste as the mark does.
        pastedAsWritten("utf8-lao-euc-kr-korean-line-closing-bracket.txt", "ຊື້ລ້ຽງດູ.\n",
                        QString::fromUtf8("고추기름 훈련기 580 화폭 섭외해 1442.\n"), "EUC-KR", "ຖຽງນາຜິດຂອງກິນຄວາມທະເຍີທະຍານ.\n"),
        // A bracket of the script's after a paste, whose opening one stands before the paste, stays
        // the script's (Windows-1252's "Ó»" forms UTF-8's "ӻ" right before it).
        pastedAsWritten("utf8-chinese-windows-1252-bracketed-word.txt", "中文（", QString::fromUtf8("«plural=EXPRESSIÓ»"), "windows-1252",
                        "）中文。\n"),
        // A Czech name in code page 852 glued to an ideograph of a Chinese script: the paste is
        // lost, the ideograph after its last letters is the script's.
        pastedLost("utf8-chinese-ibm852-name-glued-ideograph.txt", "明驼主 ", QString::fromUtf8("Kateřina"), "ibm-852", "耆 場所。\n"),
        // Not so a letter that a code page of two bytes a character forms after an ASCII trail
        // byte: Big5's "大訄" ends in "j" and UTF-8's "а" in a Russian script, and its "大憡兀"
        // in "j", UTF-8's "娤" and the ASCII "a" in a Chinese one.
        pastedAsWritten("utf8-russian-big5-line-ending-in-letter.txt", "Сегодня в гостях ", QString::fromUtf8("台北大學的朋友的大訄"), "Big5",
                        " и мир.\n"),
        pastedAsWritten("utf8-chinese-big5-line-ending-in-trail-letter.txt", "我們的朋友 ", QString::fromUtf8("台北大學的朋友的大憡兀"), "Big5",
                        " 很好。\n"),
        // A Belarusian line in code page 855 in a Gujarati script: "ведвац" forms UTF-8's "먦려",
        // two Hangul syllables between stray bytes, one of them out of common use; in a Korean
        // script too.
        pastedAsWritten("utf8-gujarati-ibm855-rare-syllable.txt", "ઉપસાગરના ચાંબડું મતદાનના.\n",
                        QString::fromUtf8("Перадаваць і даведвацца - вось што трэба."), "ibm-855", "\nસમાપ્ત.\n"),
        pastedAsWritten("utf8-korean-ibm855-rare-syllable.txt", "분향할 전담하다 고기.\n",
                        QString::fromUtf8("Перададзены меладрама зацвердзіць адсвечваць даведвацца - ванільны."), "ibm-855", "\n감사합니다.\n"),
        // A Greek line in GB 18030 in a Gujarati script: "γγε" forms UTF-8's "ææŦ", letters that
        // all end in one byte, and after them two modifier letters that do not.
        pastedAsWritten("utf8-gujarati-gb18030-greek.txt", "ગોઠવણી વટાણ.\n", QString::fromUtf8("Αναγγελλόμενα απόμεινα οξυήκοων."), "GB18030",
                        "\nવેડિંગ મળ્યાં.\n"),
        // Scottish Gaelic in Windows-1252 in an English script: Windows-1258 reads "ì" as an acute
        // written apart, which on "D" makes no letter any language writes.
        pastedAsWritten("utf8-english-windows-1252-gaelic.txt", "The first line.\n",
                        QString::fromUtf8("Dì-shalainnicheadh ghlothraicheadh gàirneilearan bruidichear."), "windows-1252", "\nThe last line.\n"),
        // A Chinese line in Big5 in a script of simplified Chinese: its "者。" ends in the bytes of
        // UTF-8's U+0321 and a "C", a mark with no letter of the script's before it to sit on.
        pastedAsWritten("utf8-chinese-big5-mark-after-stray-bytes.txt", "巡检泌尿系。\n", QString::fromUtf8("伏魔劍華氏度桑日高青高響應開發者。"), "Big5",
                        "\n左支右绌短剧。\n"),
        // Korean lines in GB 18030 in a Basque script whose only characters beyond ASCII are
        // guillemets around Latin words: GB 18030 reads them as "芦" and "禄".
        pastedAsWritten("utf8-basque-gb18030-korean-guillemets.txt", "Masader foliazio Oaxaca iztupa-kax.\n",
                        QString::fromUtf8("대경실색하다, 무던할 쿵쿵거린 부표, 광업 듬성듬성해 정쟁 축출되어.\n실증된 Ringling 빗대다 검붉을 돌아치다 덤벼 1689 불가침."),
                        "GB18030", "\nBasogi praktikatzaile, nekarzkinan «arriau starterr» isaskad.\n"),
        // Thai in Windows-874 whose last two letters "ยง" are the bytes of UTF-8's "§": after a
        // word the paste ends, or after a character pasted bytes form by chance, it is the paste's.
        pastedLost("utf8-japanese-windows-874-section-sign.txt", "蟠竜湖ふっ飛ぼ ", QString::fromUtf8("เพี้ยง"), "windows-874", " ぶらさげ同臭。\n"),
        pastedAsWritten("utf8-thai-windows-874-section-sign.txt", "สวัสดี\n",
                        QString::fromUtf8("ฉันชอบกินข้าวเหนียวกับไก่ย่าง และส้มตำรสเผ็ดมากที่สุดเลยนะครับ ยืนยง"), "windows-874", "\nEnd.\n"),
        // A Russian script with two pastes from Windows-1252: the long one tells the code page,
        // and the short one, a letter beyond ASCII alone, reads in it where every other code page
        // that reads it plausibly reads it alike (Windows-1250 and Windows-1257 have "ü" too).
        twoPastes("utf8-russian-two-windows-1252-pastes-one-letter.txt", "Привет всем.\n", "Über die Brücke gehen, schön wäre es.\n", "windows-1252",
                  "Спасибо.\n", "Das ist für uns.\n", "windows-1252", "Пока.\n"),
        // Where another reads it otherwise and as plausibly (Windows-1250's "Mańana"), the short
        // one is lost.
        {"utf8-russian-two-windows-1252-pastes-short-one-in-doubt.txt",
         "Привет всем.\n" + encoded(QString::fromUtf8("Über die Brücke gehen, schön wäre es.\n"), "windows-1252") + "Спасибо.\n" +
             encoded(QString::fromUtf8("Mañana será otro día.\n"), "windows-1252") + "Пока.\n",
         QString::fromUtf8("Привет всем.\nÜber die Brücke gehen, schön wäre es.\nСпасибо.\n") +
             MatrixCoding::repairedPaste(encoded(QString::fromUtf8("Mañana será otro día.\n"), "windows-1252")) + QString::fromUtf8("Пока.\n")},
        // So where the other is Guarani's own: no alphabet ICU knows holds "ñ" and "ã" together,
        // and Windows-1250's "ńuć" is no likelier for it.
        pastedLost("utf8-hebrew-windows-1252-guarani-line.txt", "שלום לכולם.\n", QString::fromUtf8("Hekoita apeju ñuã hyapu campana…\n"),
                   "windows-1252", "תודה.\n"),
        // A Catalan word in Windows-1258, its accent written apart, in a Russian script: Mac Central
        // European reads it "reculadižssim", as plausibly, but an accent on a vowel tells the two
        // apart, as in a whole file.
        pastedAsWritten("utf8-russian-windows-1258-catalan-word.txt", "Охота 1611 прогуливаться.\nДоговаривавшийся ",
                        QString::fromUtf8("reculadi\u0301ssim"), "windows-1258", " докование циркулярный.\n"),
        // Windows' apostrophe where another has letters tells no paste of a few bytes: Irish in Mac
        // Central European, Windows-1250's "r’ch’osanna", is lost.
        pastedLost("utf8-tibetan-mac-central-european-irish-word.txt", "སྨྲངས ", QString::fromUtf8("ríchíosanna"), "x-mac-centraleurroman",
                   " མཛ།\n"),
        // A Korean word in Johab in a Kurdish script, whose bytes form "ő" by chance and cut its
        // third syllable: Johab reads the two before the cut, so code page 850 does not read them
        // as "êwñbë". They are lost; the "ő" stays as the bytes form it.
        {"utf8-kurdish-johab-word-cut-by-a-chance-letter.txt",
         QByteArray("Kurtenerînek asayî benikên daristan ") + MatrixCoding::encode(QString::fromUtf8("강박관념"), QStringLiteral("Johab")).value() + " zêr bac.\n",
         QString::fromUtf8("Kurtenerînek asayî benikên daristan \uFFFDw\uFFFDb\uFFFDőq zêr bac.\n")},
        // A Swahili script with a Hungarian line pasted from Mac Central European and, a line of
        // ASCII below, one from Windows-1250: the second paste's quotation marks are Mac Central
        // European's "ď" and "Ē", and it reads in its own code page.
        twoPastes("utf8-swahili-two-pastes-mac-central-european-windows-1250.txt", "Kilichozidi ukambi “kutengenezw, susuwalika” kabiliwa.\n",
                  "Külalak hígul fényátszűrődés, Ft-tá, játsszátok megrostált békít szóbokrok Zivuska.", "x-mac-centraleurroman",
                  "\nAthayo kumtega 228 - asasi Abbasid.\n", "Osqueite andiroba-saruba “SNA”.", "windows-1250", "\nMipana kukunyonyesha wakawagawia.\n"),
        // A Bosnian word pasted from EUC-JP, which writes š and ć in three bytes each, into an
        // Arabic script: no other paste tells a code page, and EUC-JP alone reads it as text.
        pastedAsWritten("utf8-arabic-euc-jp-bosnian-word.txt", "فجع يضوينان نشغل تتنعل ", QString::fromUtf8("mišićni"), "EUC-JP", " ننغسل ومثلي قبح.\n"),
        // A Belarusian word pasted from code page 855 into a Bengali script, whose bytes form
        // UTF-8's "ب" and "Њ" by chance: code page 855 alone reads it as text, a code page of a
        // byte a character, which reads those bytes as the paste's letters.
        pastedAsWritten("utf8-bengali-ibm-855-belarusian-word.txt", "নাচিলেন ", QString::fromUtf8("пераліцца"), "ibm-855",
                        " পাশ্চাত্ত্য আয়করদান বাজারখরচ লোমাঙ্চিতা.\n"),
        // A Chinese word pasted from Shift JIS into a Greek script, glued to the script's "’s":
        // Shift JIS reads the apostrophe's bytes and the "s" as "窶冱", and no other code page
        // reads the run as text; the paste is lost and the apostrophe stays.
        pastedLost("utf8-greek-shift-jis-word-glued-apostrophe.txt", "Εξιδανικευθείσες εξόριστων ", QString::fromUtf8("多能五筆"), "Shift_JIS",
                   "’s εκατονταπλασιαστώ.\n"),
        // A Chinese script with a Lithuanian line pasted from GB 18030, which writes its letters
        // beyond ASCII with ASCII digits inside, and a Bulgarian one from Windows-1251, the pastes'
        // code page, which reads the Lithuanian line as no text: every code page that reads it as
        // text (GB 18030 alone) reads it alike.
        twoPastes("utf8-chinese-two-pastes-gb18030-windows-1251.txt", "降至、“热热闹闹懒鬼Cimabue”减振器．\n", "Gečiai žaliūkas.", "GB18030",
                  "\n杨业刘亦铭子嗣数、解宝领俊秀、五十六部立交。\n", "Дойдел домлените, лакътен, приповдигнат влах — радиограф изстригалото.",
                  "windows-1251", "\n谢耶夫好几十万．\n"),
        // A Sinhala script with a Danish line pasted from Windows-1257 and a Polish one from
        // Windows-1250, the pastes' code page, which reads the Danish "ø" as a cedilla inside a
        // word ("fyrings¸konomi"); every code page that reads the line as text reads it alike.
        twoPastes("utf8-sinhala-two-pastes-windows-1257-windows-1250.txt", "අකර්මණ්‍ය හොලිවුඩයෙන් ආනන්ද 1662 1299 සම්භාවිත අගති, “ක්‍රියාන්විත තෙනමක්” ලූකා මූදේ ගිණුම.\n",
                  "Soldyrkelse sammendrag – ortoreksi – fyringsøkonomi, mountainbikes.", "windows-1257",
                  "\nහෙළ හඳුණන සියෝරා පුහුණු, පුවලකට, කූඹි කටින වෘතාන්තය, දඟලන – ඇඟිලිතුඩු හෙන්චයියල රූපසටහන.\nක්ෂාරය ගමන්ගනිද්දී — කරළියේ…\n",
                  "Zarżeć nadpiecek unilinearny 80 nawadniać substytut, niekocio Małyszyce Byczek Ostrowami niedziecinniejący pejoratywny.",
                  "windows-1250", "\nඉලක්ක අතු, අභියචනාධිකරණ කබීර්, ඇඳගන්නා විසංවාදී.\n"),
        // A Catalan line from a Mac and, a line of ASCII below, a Swahili one whose quotation marks
        // are EUC-KR's: Mac Roman read them as "°∞…°±", which the run's other code pages read
        // clearly better, GB 18030 as "“…”" and Big5-HKSCS as "※…§" at about the same cost.
        // That piece is lost; the Catalan line reads in its code page.
        {"utf8-english-mac-roman-catalan-euc-kr-quotation.txt",
         QByteArray("Projection 1784 extrusile\xe2\x80\xa6\n") + encoded(QString::fromUtf8("Setanta-tres acamàntida API afronèsia velocista palesam, rotlana Creta…"), "macintosh") +
             "\nJugal subminiature publican.\nAtavuta hajatukuzwa hajatukuzwa " + encoded(QString::fromUtf8("“wakakosana 1777”"), "EUC-KR") +
             " vipumbu, ienee aliyeifanya iliyounda.\nAbecedary owlish South.\n",
         QString::fromUtf8("Projection 1784 extrusile…\nSetanta-tres acamàntida API afronèsia velocista palesam, rotlana Creta…\n"
                           "Jugal subminiature publican.\nAtavuta hajatukuzwa hajatukuzwa \uFFFD\uFFFDwakakosana 1777\uFFFD\uFFFD vipumbu, "
                           "ienee aliyeifanya iliyounda.\nAbecedary owlish South.\n")},
        // A Breton line in Big5-HKSCS, whose "ù" ends in "{": the last one ends the paste.
        pastedAsWritten("utf8-gujarati-big5-hkscs-breton.txt", "અગ્રેસરતા “દરદવાળું” અભિવાદન.\n",
                        QString::fromUtf8("Ziverzhjon kendarempredioùigoù c'himiour c'hregonennoùigoù gengreizennadurioù."), "Big5-HKSCS",
                        "\nશૉર્ટેઇજ નજરઅંદાજ “દંડૂકાથી”.\n"),
        // Hungarian written decomposed in GB 18030, whose combining accents take the ASCII digits
        // of four-byte characters: each makes a letter with the letter before it, as common as
        // that letter. Two of them are still too few to read ASCII bytes so.
        pastedAsWritten("utf8-hebrew-gb18030-hungarian-decomposed.txt", "בלהתך ספורטאיותיהם הברחנוהו.\n",
                        QString::fromUtf8("Többedszer ténfergés koponya memoár felüljáró.").normalized(QString::NormalizationForm_D), "GB18030",
                        "\nימוקד Rockville.\n"),
        // Czech written decomposed in GB 18030 between the script's guillemets, which GB 18030
        // reads as "芦" and "禄": UTF-8 with the paste read in GB 18030, not GB 18030 whole.
        pastedAsWritten("utf8-basque-gb18030-czech-decomposed-guillemets.txt",
                        "Hiperpnea boehmita adreiluzta ninderraiakeen idolatra zaparrast, Mariupol latzikara.\nEskura «",
                        QString::fromUtf8("úděsný").normalized(QString::NormalizationForm_D), "GB18030", "» tupus bater.\n"),
        // A Bosnian word in Windows-1250 between an English script's guillemets, its first byte
        // glued to the opening one and its last letters ASCII, glued to the closing one: a pair
        // around a paste as much as around Latin words, not GB 18030's "芦歟歩r禄".
        pastedLost("utf8-english-guillemets-windows-1250-word.txt", "The word «", QString::fromUtf8("šešir"), "windows-1250", "» is Bosnian.\n"),
        pastedLost("utf8-hebrew-gb18030-two-accents-decomposed.txt", "בלהתך ספורטאיותיהם הברחנוהו.\n",
                   QString::fromUtf8("Kávé").normalized(QString::NormalizationForm_D), "GB18030", "\nימוקד Rockville.\n"),
        // A Hungarian word written decomposed in GB 18030, glued to a Chinese word of one
        // character: the paste is lost, the script's character after its last four-byte one (which
        // ends in an ASCII digit) stays. As it does after Tibetan; inside the paste, "妲丙" after
        // a four-byte character forms UTF-8's "槱" by chance, and goes with it.
        pastedLost("utf8-chinese-gb18030-hungarian-decomposed-glued.txt", "里爾嶺 ", QString::fromUtf8("titkárnő").normalized(QString::NormalizationForm_D),
                   "GB18030", "渦 慰勞。\n"),
        // Chinese in GBK glued to a Swedish word: its last character "趣" is the bytes of UTF-8's
        // "Ȥ", which no language writes. The paste is lost, the Swedish word stays.
        pastedLost("utf8-swedish-gbk-chinese-glued.txt", "Kostnadsneutral mycel Dalbergså ", QString::fromUtf8("大为异趣"), "GBK",
                   "förtäring strävbåge.\n"),
        // A letter no language writes ("Ƌ") in the script's own word away from the paste stays
        // as written: only right after a stray piece is it the paste's.
        pastedLost("utf8-dutch-letter-of-no-language-windows-1252-word.txt", "De Ƌsselkade ligt aan de rivier, wij zijn één.\n", QString::fromUtf8("Schön"),
                   "windows-1252", "\nDaarna gingen we naar huis.\n"),
        pastedLost("utf8-japanese-gb18030-croatian-decomposed-glued.txt", "テック染め型 ", QString::fromUtf8("voće").normalized(QString::NormalizationForm_D),
                   "GB18030", "荒 ぬいあわせる。\n"),
        // A Serbian word in Mac Cyrillic glued to "’s" in a Portuguese script: Windows-1255 reads it
        // as "•אְאכטְא", a bullet glued to pointed Hebrew, at fewer bits than the Serbian. Lost.
        // Bulgarian in code page 866 glued to the Bengali word after it, whose last bytes form a
        // symbol of UTF-8 ("ан" is the braille pattern "⠭", "ип" the "⨯" of mathematics): a symbol
        // right after stray bytes is formed by chance and goes with them, read or lost.
        pastedAsWritten("utf8-bengali-ibm-866-glued-braille.txt", "আমি ", QString::fromUtf8("капитан"), "ibm-866", "তুলিয়েছিল।\n"),
        pastedLost("utf8-bengali-ibm-866-glued-mathematics.txt", "আমি ", QString::fromUtf8("прототип"), "ibm-866", "তুলিয়েছিল।\n"),
        pastedLost("utf8-portuguese-mac-cyrillic-serbian-glued.txt", "Roxinhos-do-pará sulfetar nebo ", QString::fromUtf8("Хајалија"), "x-mac-cyrillic",
                   "’s cuminilo.\n"),
        // Chinese in GBK between an Italian script's guillemets: a code page read whole takes them
        // into its characters (EUC-JP's "束暸貫嶄恬坑損"); guillemets around stray bytes are the
        // script's, and the paste alone is lost.
        pastedLost("utf8-italian-gbk-chinese-in-guillemets.txt", "Macrocosmica zulu «", QString::fromUtf8("邰从中作梗"), "GBK",
                   "» virgolettato fuoriprogramma.\n"),
        // Japanese in EUC-JP between a Serbian script's quotation marks, with one ideograph ("蹼")
        // Chinese writes commonly and Japanese seldom: it costs more, and the text stays plausible;
        // read as another code page's "ⅠⅦ１７ｎ敵Ψφχ" where it did not.
        pastedAsWritten("utf8-serbian-euc-jp-japanese-quoted.txt", "Горбунов ист вазализовање „", QString::fromUtf8("かけあえよ蹼キッツ"), "EUC-JP",
                        "“ укидан Бачинци.\n"),
        pastedLost("utf8-chinese-gb18030-tibetan-glued.txt", "機要處殺出 ", QString::fromUtf8("སྩ妲丙སྩ"), "GB18030", "矼 籠絡人心。\n"),
        // Japanese in Shift JIS whose last bytes form UTF-8's "グ" right after a stray byte: that
        // letter is the paste's.
        pastedLost("utf8-chinese-shift-jis-japanese-word.txt", "於輝州打抖已禮相待國標 ", QString::fromUtf8("織り上げ"), "Shift_JIS", " 橫眉努目。\n"),
        // An Albanian heading in code page 852 whose only letter beyond ASCII opens it, "Ç'": read
        // in Windows-1252 it was "€'hipotekare", a currency sign glued to a word. Nothing tells
        // code page 852 from 850 here ("Ç'" or "é'"), and the file is refused.
        {"ibm-852-albanian-heading.txt", encoded(QString::fromUtf8("Ç'hipotekare licencoja"), "ibm-852"), unknownEncoding},
        // Guarani in Windows-1252: Vietnamese writes its "ã", "á", "é" and "ý" but not its "ñ", and
        // Portuguese all but "ý". Over the text, the letters were held to the language holding most
        // of them, which lacked every "ñ"; Windows-1254's "mbohysıi", whose dotless "ı" Portuguese
        // lacks alone, cost less. The language that fits is the one that holds most of the letters
        // less those it lacks.
        // A Japanese script with an Italian line pasted in GBK and an Arabic one in ISO-8859-6: the
        // runs together read in Shift JIS, and no code page weighed with it read the Arabic line
        // better, so it was kept as Shift JIS's "ﾃ瞑ﾙｬ ﾃﾌ勒.". ISO-8859-6 reads it clearly better,
        // and it is lost.
        {"utf8-japanese-gbk-italian-iso-8859-6-arabic.txt",
         encoded(QString::fromUtf8("Cianfrusaglia riscontare offertavi rarità ributtando 803 socialdemocrazia — 860 proscrivendo "
                                   "fraternizzato pallasfratto.\n"),
                 "GBK") +
             QByteArray("誹謗2011河川ねころが帰去来ほうりこもあわだて，塵埃。\n") + encoded(QString::fromUtf8("أفزع، أجوس.\n"), "ISO-8859-6"),
         QString::fromUtf8("Cianfrusaglia riscontare offertavi rarità ributtando 803 socialdemocrazia — 860 proscrivendo "
                           "fraternizzato pallasfratto.\n誹謗2011河川ねころが帰去来ほうりこもあわだて，塵埃。\n") +
             QString(5, QChar(0xFFFD)) + u' ' + QString(4, QChar(0xFFFD)) + QStringLiteral(".\n")},
        // A Malay line with Windows' quotation marks and, a line of ASCII below, a Swedish one from a
        // Mac: one run, read in Mac Roman, whose "ìkenangî" costs what "“kenang”" does. Where the
        // cost ties, what tells the readings of a piece apart takes Windows' quotation marks.
        {"utf8-german-windows-1250-malay-mac-roman-swedish.txt",
         encoded(QString::fromUtf8("Terajam lumai ubahsuai vide “kenang” contong sbb sepang.\n"), "windows-1250") +
             "Beistands ausgebacken 1801 dreischichtig Beseitigungs egozentriker Bleibe Suchard zusammenpassen.\n" +
             encoded(QString::fromUtf8("Internetbaken talbok — läsrum – standardsvar, rekapitulering skatteuttag slavistik fåfänglighet "
                                       "positivlista gigolo dragkraft, Österforse.\n"),
                     "macintosh") +
             QByteArray("Dualität Christine Lehnsstaat.\n"),
         QString::fromUtf8("Terajam lumai ubahsuai vide “kenang” contong sbb sepang.\nBeistands ausgebacken 1801 dreischichtig "
                           "Beseitigungs egozentriker Bleibe Suchard zusammenpassen.\nInternetbaken talbok — läsrum – standardsvar, "
                           "rekapitulering skatteuttag slavistik fåfänglighet positivlista gigolo dragkraft, Österforse.\n"
                           "Dualität Christine Lehnsstaat.\n")},
        {"windows-1252-guarani.txt",
         encoded(QString::fromUtf8("Hupi huguare pijoha akãrapu'ã akãmbovava 615 mendare…\nÑeha'ã portugués pyne.\nMbohory atyre "
                                   "georgiano “ména” mburuvicha haso'o ñembosarái, mbohysýi poñy 334.\n"),
                 "windows-1252"),
         QString::fromUtf8("Hupi huguare pijoha akãrapu'ã akãmbovava 615 mendare…\nÑeha'ã portugués pyne.\nMbohory atyre "
                           "georgiano “ména” mburuvicha haso'o ñembosarái, mbohysýi poñy 334.\n")},
        // Kana in Johab, whose "あお" are the bytes of UTF-8's "ݢݪ" before stray ones: letters of
        // the Arabic supplement no language ICU knows writes, which make no word of the script's.
        {"utf8-hindi-johab-japanese-quoted.txt",
         QByteArray("बँटवारे “") + MatrixCoding::encode(QString::fromUtf8("まじめくさん笠田中あお"), QStringLiteral("Johab")).value() + "” खाते।\n",
         QString::fromUtf8("बँटवारे “まじめくさん笠田中あお” खाते।\n")},
        // A Turkish script with Arabic pasted in GB 18030 and Danish in ISO-8859-15: its "İ",
        // whose small letter is ASCII's "i", is a letter of Turkish, and its word no paste's.
        {"utf8-turkish-gb18030-arabic-iso-8859-15-danish.txt",
         QByteArray("Titrekliğinden sonlandırılmıyor, kifayetsizliğinde klonlattığını söyleyeceğiydi, uzvum olağanüstülüğe "
                    "mağazalaşarak Ulubaş Hedefli yuvarlanıldığında – demetlen…\n") +
             encoded(QString::fromUtf8("ألكل نقام يفهرس فنحونا…"), "GB18030") + "\nİcazetçi güdülediği, dergiciliği.\n" +
             encoded(QString::fromUtf8("Neurohypofyse fjolleri ansvarsløshed Mongolia førstegangsaflevering Hemming."), "ISO-8859-15") +
             "\nSomutlandırma kızdırabilme söylenilerek 586 miraslı sığırlı.\n",
         QString::fromUtf8("Titrekliğinden sonlandırılmıyor, kifayetsizliğinde klonlattığını söyleyeceğiydi, uzvum olağanüstülüğe "
                           "mağazalaşarak Ulubaş Hedefli yuvarlanıldığında – demetlen…\nألكل نقام يفهرس فنحونا…\n"
                           "İcazetçi güdülediği, dergiciliği.\nNeurohypofyse fjolleri ansvarsl\uFFFDshed Mongolia "
                           "f\uFFFDrstegangsaflevering Hemming.\nSomutlandırma kızdırabilme söylenilerek 586 miraslı sığırlı.\n")},
        // Guarani in EUC-JP, whose "ñ" and "ã" are three bytes each of its supplementary set:
        // Windows-1257 read them as "¸«Š" and "¸«Ŗ", a spacing cedilla opening a word, which no
        // text writes.
        pastedLost("utf8-telugu-euc-jp-guarani-word.txt", "రూపకం ", QString::fromUtf8("ñakãrama"), "EUC-JP", " వదిలించినాడు.\n"),
        // Greek written decomposed in GB 18030, whose "ξεδένουν" forms UTF-8's "ŦĦŁ" between stray
        // bytes: Latin letters with no ASCII letter among them, which no word of the script is.
        pastedAsWritten("utf8-hebrew-gb18030-greek-decomposed.txt", "מבריקתכן נכפלתם תיכתבנה הסתירון.\n",
                        QString::fromUtf8("Κατάκλειστου αποσφαλματωθεί ηλεκτρόλυσες – ξεδένουν 223 τσεκουρώνεται μούλα ανεβοκατεβήκαμε.")
                            .normalized(QString::NormalizationForm_D),
                        "GB18030", "\nימוקד Rockville.\n"),
        // A Serbian word in ISO-8859-5 glued to a Bosnian one: UHC read the whole line, its Cyrillic
        // as ideographs and "sadržavajući" as "sadr탑avaju훶i". A Latin word of UTF-8 that no stray
        // byte touches keeps every code page from reading the file whole, whether it holds one
        // letter of UTF-8 or two.
        pastedLost("utf8-bosnian-iso-8859-5-glued-word.txt", "Lijeha boca samosvojan", QString::fromUtf8("царинити"), "ISO-8859-5",
                   " sadržavajući trudbenikov.\n"),
        // Galician in GBK glued after a Serbian word that holds its "š" between ASCII letters:
        // GBK read the whole line ("ulju拧kan"). Such a word is no code page's text, whatever
        // stray bytes touch it.
        pastedLost("utf8-serbian-gbk-galician-glued.txt", "Piperski uljuškan", QString::fromUtf8("Nívea"), "GBK", " hemopoeza.\n"),
        // Guarani written decomposed in GB 18030 in a Dutch script whose capital ligature "Ĳ" no
        // language's alphabet holds, so UTF-8 with the paste lost is no plausible reading: GB 18030
        // read the whole file, the Dutch "ĳ" and "Ĳ" as "某" and "牟". The Latin words of UTF-8
        // ("Onchristelĳk") keep every code page from reading it whole; nothing else reads it.
        {"utf8-dutch-gb18030-guarani-decomposed.txt",
         QByteArray("Onchristel\xc4\xb3k Ciel fandom \xc4\xb2sselkade, gemeentefunctionaris.\n") +
             encoded(QString::fromUtf8("Angaipavóra, py'ahái pantalla tyepýgui mbojapu, oakãvo.\n").normalized(QString::NormalizationForm_D), "GB18030") +
             "Bromelia non-fictieboek, Corsicaan.\n",
         unknownEncoding},
        // A Japanese line in EUC-TW in a Chinese script: its bytes form "в", a maqaf and U+2DE1, a
        // Cyrillic letter written above that only Church Slavonic writes, which made a Cyrillic
        // word of UTF-8 inside the paste and kept it from being read.
        pastedAsWritten("utf8-chinese-euc-tw-japanese-line.txt", "燈火萬家眾望．\n", QString::fromUtf8("ししろ南浦賀，魚網．"), "EUC-TW",
                        "\n防音綠地631無判斷力血粘度師秦洪–慣用名六百元四千餘箱Vela鎖邊歐洲鰻、改道行駛．\n"),
        // An Occitan script with an Irish line in GBK and, a line of ASCII below, a Mongolian one in
        // KOI8-U: the Mongolian line read as a piece of its own was weighed only in Windows-1251,
        // the Cyrillic code page weighed on the runs together, and came out in capitals
        // ("иБЧЙТБМДХХМ"). A long piece is weighed alone, in the code pages of its family too.
        twoPastes("utf8-occitan-two-pastes-gbk-koi8-u.txt", "Encrassar viatgièira inconsolablament — balcanic gèrme ‘collectivista’.\n",
                  "Cliarlathaigh 1892 deiseachta dradaireacht isiméadrach, “dialathaigh” b'Andóracha.", "GBK",
                  "\nClapejar cooperacion destoscaire vaporizador minuta.\n", "Хавиралдуулцгаачих агшуурагдацгаачих 869.", "KOI8-U",
                  "\nAvaliscat Khartom brumor ambaissador – enfantonièira.\n"),
        // A Bulgarian word in ISO-8859-5 glued to Chinese: ISO 8859-7 reads it as Greek with two
        // accented letters in a row ("ήέ"), which no Greek word holds, and cost it the paste.
        pastedAsWritten("utf8-chinese-iso-8859-5-bulgarian-glued.txt", "举目四望 ", QString::fromUtf8("консистория"), "ISO-8859-5", "小顺子 展寿席。\n"),
        // Chinese in GBK quoted in a Korean script: UHC reads it for less as syllables and
        // ideographs in turn in one word ("겉쳔菱寮쒔檀"), which no Korean word holds.
        pastedAsWritten("utf8-korean-gbk-chinese-quoted.txt", "지끈거릴, 무용가 과년해, 전락시키어, 내몰.\n어김없을 근위대 “",
                        QString::fromUtf8("把门自主经营"), "GBK", "” 꺼무칙칙한.\n"),
        // Chinese in GBK with three rare ideographs, which UHC reads for less as ideographs and
        // Hangul syllables in turn ("屑퍽口뒈、牧祗，꽈괩蠟例빽"): stretches of ideographs between
        // syllables of one word are no Korean.
        writtenIn("gbk-chinese-rare-ideographs.txt", "嘹栖息地、偬虼，彩报张智华。", "GBK"),
        // A Serbian word in Windows-1251 glued to an apostrophe of UTF-8 in a Manx line: Windows-1251
        // read the whole file, the apostrophe as "вЂ™". Nothing reads the paste, and the file is
        // refused.
        {"utf8-manx-windows-1251-serbian-apostrophe.txt", QByteArray("Sodor ") + encoded(QString::fromUtf8("павлићанство"), "windows-1251") + "\xe2\x80\x99s veagh.\n",
         unknownEncoding},
        // Uzbek in code page 866 glued to a Catalan word: Windows-1252, the one Latin code page
        // weighed, read it as "floristeriaŒ ¢«®­¤ £¨", symbols between no-break spaces. Symbols
        // make no word of their own; the paste is lost.
        pastedLost("utf8-catalan-ibm-866-uzbek-glued.txt", "Cardianastr\xc3\xb2" "fia Arkansas floristeria", QString::fromUtf8("Мавлондаги"), "ibm-866",
                   " fatigat educabilitat prote\xc3\xafnogen.\n"),
        // English written in a hurry glues a dash to a word on one side: code page 850's "ù" and
        // Mac Roman's "ó" in its place are no likelier, where the readings differ in no letter.
        writtenIn("windows-1252-english-em-dash-glued.txt", "She paused— then went on.", "windows-1252"),
        writtenIn("windows-1252-english-en-dash-glued.txt", "And then– nothing.", "windows-1252"),
        // Breton in Mac Roman: Windows-1250 reads its "ñ" as an en dash glued to the word's end
        // ("vuzorea– prietan") and its "ù" as "ť", small letters for small letters, which tell
        // nothing; the dash does.
        writtenIn("macintosh-breton-n-tilde-at-word-end.txt", "Adleuniont, videvien tedosti rozegoùigoù vuzoreañ prietan OCAM, faktigoù rugbietoc'h.", "macintosh"),
        // And where another "ñ" reads as a dash between two letters, as text may write one
        // ("Casta–eda"): the dash at the word's end still tells.
        writtenIn("macintosh-breton-n-tilde-inside-and-at-word-end.txt", "Castañeda rozegoùigoù vuzoreañ prietan OCAM, faktigoù.", "macintosh"),
        // Japanese in GBK, which EUC-JP reads with the same kana and other ideographs ("勣伉侮ぅ臼訳喟措"):
        // ideographs Japanese seldom writes, common in Chinese alone, cost what rare ones do
        // between kana.
        writtenIn("gbk-japanese-line.txt", "要心深ぅ北条永良ぶったぎん、Algol、憎がれ。", "GBK"),
        // A Japanese word of one ideograph and one kana in GBK in an English script: too few kana
        // to tell Japanese text, and "罹" stays common.
        pastedAsWritten("utf8-english-gbk-japanese-glued.txt", "Zeitgeist Yahoo photorealistic ", QString::fromUtf8("罹ろ"), "GBK", "liger lampoonist.\n"),
        // Traditional Chinese in EUC-TW glued to Japanese: after the script's words, whose kana make
        // "德" and "亞" rare, a Hebrew reading with points costs less ("רולבָיֻי"). In a script of
        // ideographs a paste is read only in its writing systems, else lost.
        pastedLost("utf8-japanese-euc-tw-chinese-glued.txt", "大路面識舷梯吹き出しゃ—繽紛空岱山金廻．\n入れあげよ少弟 ", QString::fromUtf8("羅德西亞"), "EUC-TW",
                   "取り紛れよ 差し違えりゃ徒食中部食品。\n"),
        // A Korean line in EUC-KR in a Telugu script: its "징징" is the bytes of UTF-8's "¡¡".
        pastedAsWritten("utf8-telugu-euc-kr-repeated-syllable.txt", "గమనికలు ఇవి.\n", QString::fromUtf8("“구축할 1946” 징징대다 간청하다."),
                        "EUC-KR", "\nఅంతే.\n"),
        // Breton written decomposed in Windows-1258 in a Greek script: "ù" and the quotation mark
        // after it are the bytes of UTF-8's U+033B and U+0314, marks no language sets on a "u".
        pastedAsWritten("utf8-greek-windows-1258-breton-marks.txt", "Ο δρόμος ήταν μακρύς.\n",
                        QString::fromUtf8("Kavet e vez «zinammderioù» ha “realadoù” e-leizh.").normalized(QString::NormalizationForm_D),
                        "windows-1258", "\nΤέλος της ιστορίας.\n"),
        // A Belarusian word written decomposed in GB 18030, glued to "’s" in a Lao script: its
        // bytes form Armenian letters of UTF-8 with an Arabic digit between them ("էէ٧ց"), no
        // word of one writing system.
        pastedAsWritten("utf8-lao-gb18030-decomposed-word.txt", "ຫົວໜ້າປະຕູເມືອງເຫງັນຫາງກ່ານ ",
                        QString::fromUtf8("наддзёўбваю").normalized(QString::NormalizationForm_D), "GB18030", "’s ເອສະຣາເຢແມນເຈົ້າຕິ່ວຊ້າງ.\n"),
        // A Thai line pasted in Windows-874 into a Serbian script: its "ลก" before a number forms
        // "š" of UTF-8, and a letter with digits is no Latin word.
        pastedAsWritten("utf8-serbian-windows-874-line.txt", "Dopingaš udbaški ludačina.\n", QString::fromUtf8("วิกปีขาลตะเภาเดียวกันคิกดาวน์ ติลก1091.\n"),
                        "windows-874", "Ređanje, posvud.\n"),
        // A Ukrainian word in KOI8-U glued to an Armenian one: its "лі" forms a combining comma
        // below of UTF-8, which marks no Armenian letter and goes with the paste; the vowel signs
        // of an Arabic word stay on it.
        pastedLost("utf8-armenian-koi8-u-word-glued.txt", "Կուտակուել ափսոսալ", QString::fromUtf8("лігази"), "KOI8-U", " գործատու զուգել.\n"),
        pastedLost("utf8-arabic-vowel-signs-windows-1252-words.txt", "نحن كَتَبَ", QString::fromUtf8("Crème brûlée"), "windows-1252", " شكرا.\n"),
        // A Chinese line in Big5 whose "…" forms "¡" of UTF-8 after the character before it, and a
        // Chinese word in GBK whose "驴" ends in "¿": a mark that opens a sentence opens no word
        // a paste ends, and goes with it. A German quotation mark right after a paste stays.
        pastedAsWritten("utf8-bengali-big5-line.txt", "আয়ুষ্মান্‌, লিখচ্ছিলাম.\n", QString::fromUtf8("修道院漅養陰潤辣椒粉「膠紙電波」翰毛—咳嗽…\n"), "Big5",
                        "ছেঁকছিলুম ওস্‌কাচ্ছেন.\n"),
        pastedLost("utf8-telugu-gbk-word.txt", "తీర్పుచేసి ", QString::fromUtf8("中国驴"), "GBK", " కుంభకర్ణు.\n"),
        pastedLost("utf8-german-windows-1251-word-quotation.txt", "Wir sprechen über ", QString::fromUtf8("Москва"), "windows-1251", "„Neues“.\n"),
        // A Korean sentence in EUC-KR whose "체크카" forms "üũī" of UTF-8 before the rest: a Latin
        // word of two-byte letters alone does not set the file aside as UTF-8 with a paste, unweighed.
        writtenIn("euc-kr-check-card-line.txt", "체크카드로 결제했습니다.\n", "EUC-KR"),
        // Shift JIS's "姑…" ends in bytes that form "Ɓ" of UTF-8 and an ASCII "c": one letter of two
        // bytes and an ASCII letter touching stray bytes make no Latin word of a Hindi script's own.
        pastedAsWritten("utf8-hindi-shift-jis-line.txt", "उदासीनता।\n", QString::fromUtf8("文丘迷迷糊糊神僧孫蘆柑子娘娘1332利爪假尼姑…"), "Shift_JIS",
                        "\nपहुँचना, आदी।\n"),
        // Code page 866's "ски" forms the Tai Tham "᪨" after the "ਭ" that its "ин" forms: punctuation of
        // a writing system none of the script's words is of goes with the letter before it, into the
        // paste; the script's own after a paste stays its own (the Armenian "՝").
        pastedAsWritten("utf8-chinese-cp866-line.txt", "波爾特，渦輪噴氣略高一籌．\n",
                        QString::fromUtf8("Запечатя укротител период жабче възсинята мазвам сврачата пирински буфер кларнетистка 1155."), "ibm-866",
                        "\n搞妥上勤下順、五虎將莉斯牽動得獎Pepin。\n"),
        // A Hebrew word that writes its geresh as an apostrophe ("ויטרז'ם") ends in a letter glued to a
        // Turkish word pasted in GB 18030: the letter is the word's, not the paste's, and stays.
        pastedAsWritten("utf8-hebrew-geresh-gb18030-glued.txt", "המשל תחולותיו ויטרז'ם", QString::fromUtf8("kısıntısızca"), "GB18030",
                        " הסתובבויותיה סמינרכם.\n"),
        // A Turkish word of UTF-8 between Windows quotation marks: its two letters beyond ASCII,
        // among ASCII ones, are no code page's by chance, and the word stays as written.
        Case{"utf8-turkish-windows-quotes-around-a-word.txt",
             QByteArray("Yetip hakşinaslığın \x93") + "astsubaylığa\x94 yararlanamıyordum terkin.\n",
             QString::fromUtf8("Yetip hakşinaslığın \uFFFDastsubaylığa\uFFFD yararlanamıyordum terkin.\n")},
        // Windows-874's "าน" ending a Thai paste forms "ҹ", which no language writes with the "қ" of
        // the Uzbek word glued after it: the letter is the paste's, and the word stays a word.
        pastedLost("utf8-uzbek-windows-874-glued.txt", "Икромжонга бокуликларми атайин ", QString::fromUtf8("อาศัยไหว้วาน"), "windows-874",
                   "қатнашиш ақтауликнинг қиздирилган.\n"),
        // A letter of another writing system there is the paste's: Windows-1252's "Ð¾" is "о".
        pastedLost("utf8-hebrew-geresh-windows-1252-glued.txt", "המשל ויטרז'", QString::fromUtf8("Ð¾ngelø"), "windows-1252", " סמינרכם.\n"),
        // After white space, a letter glued to a paste is the paste's by chance: EUC-KR's "極" opens
        // with the bytes of "п".
        pastedLost("utf8-ukrainian-euc-kr-word.txt", "антиросійськи кофактор ", QString::fromUtf8("極り"), "EUC-KR",
                   " розкомандуватися геометеорологія.\n"),
        Case{"utf8-armenian-cp866-comma.txt",
             QByteArray("Նա ասաց ") + encoded(QString::fromUtf8("сврачата пирин"), "ibm-866") + "՝ և գնաց։\n" +
                 encoded(QString::fromUtf8("жабче пирински буфер"), "ibm-866") + "\nԵս գիտեմ։\n",
             QString::fromUtf8("Նա ասաց сврачата пирин՝ և գնաց։\nжабче пирински буфер\nԵս գիտեմ։\n")},
        // Pastes with lines of ASCII between them, Hungarian in Windows-1250 and Russian in KOI8-R,
        // make one run; read whole in KOI8-R, the Hungarian word would be "pЖrЖly". The piece
        // that shows a word of two writing systems is read on its own, and is lost: too short to
        // tell. The others keep the run's code page, which the short "Вот." alone would not tell.
        Case{"utf8-basque-windows-1250-koi8-r-lines.txt",
             QByteArray("Zin-zinez laringografia orrialdezta minora betadu bereter gizenket — Altzo zihoakioken.\n") +
                 encoded(QString::fromUtf8("Olvasztott pöröly."), "windows-1250") + "\nMilludi erdikarbazon.\n" +
                 encoded(QString::fromUtf8("Сарашки, турбокомпресор, приспейки щемпелуване."), "KOI8-R") + "\nRikardo zekiekeen.\n" +
                 encoded(QString::fromUtf8("Вот."), "KOI8-R") + "\nApurkor Coruña urrebotoi polidezia.\n",
             QString::fromUtf8("Zin-zinez laringografia orrialdezta minora betadu bereter gizenket — Altzo zihoakioken.\n") +
                 MatrixCoding::repairedPaste(encoded(QString::fromUtf8("Olvasztott pöröly."), "windows-1250")) +
                 QString::fromUtf8("\nMilludi erdikarbazon.\nСарашки, турбокомпресор, приспейки щемпелуване.\nRikardo zekiekeen.\nВот.\n"
                                   "Apurkor Coruña urrebotoi polidezia.\n")},
        // A letter of three bytes glued to a paste stays with the ASCII ones around it, in a script
        // with no other Latin word: code pages of two bytes a character form letters of two. The
        // paste, which GB 18030 alone reads as text, reads.
        pastedAsWritten("utf8-hindi-gb18030-glued-latin.txt", "हम ", QString::fromUtf8("oddupávání"), "GB18030", "xới में।\n"),
        // Digits of the script's own writing system stay in its word ("वर्ष२०२४", the year 2024).
        pastedLost("utf8-hindi-digits-windows-1252-words.txt", "हम वर्ष२०२४", QString::fromUtf8("Crème brûlée"), "windows-1252", " में मिलेंगे।\n"),
        // A Faroese word pasted in EUC-JP into a Breton line (its æ is three bytes there): the
        // Breton "tifruetañ" is UTF-8 no code page forms by chance, so the file is no EUC-JP's
        // (it would read its ñ as "単"); the paste is, as no code page of a byte a character reads
        // its three bytes as a letter.
        pastedAsWritten("utf8-breton-euc-jp-word.txt", "Daoust stropatafed ", QString::fromUtf8("amiotafestrælskum"), "EUC-JP", " kranketje tifruetañ.\n"),
        // A Gaelic word in Windows-1258, its grave accent written apart, in a Malayalam script: the
        // only paste, of one byte beyond ASCII, which every code page that reads it as a word reads
        // alike.
        pastedAsWritten("utf8-malayalam-windows-1258-gaelic-word.txt", "ഫാറപാഠപദ്ധതി ഭാഷാചരിത്രചിന്തകള്‍ ", QString::fromUtf8("o\u0300r-ghile"),
                        "windows-1258", " സംശയ നിശ്ശബ്ദവിപ്ലവം.\n"),
        // Korean in EUC-KR whose "체크카" forms the letters "üũī" of UTF-8: a code page of two
        // bytes a character forms such words, and reads the file whole.
        writtenIn("euc-kr-korean-lines.txt",
                  "따로따로 목례할 틈타, 아니하다 창녀 841 맹수 슬슬, 망원경 결강해 심적.\n가이드라인 브라우저 온유해 상쇄되어 전출돼 들어앉혀 616.\n"
                  "체크카드 접근될 겹겹이, 9시.\n",
                  "EUC-KR"),
        // Latin alphabets beyond Europe's in UTF-16, with a byte-order mark and without.
        {"utf16le-bom-vietnamese-script.txt", utf16Marked(vietnamese, true), vietnamese},
        {"utf16be-bom-vietnamese-script.txt", utf16Marked(vietnamese, false), vietnamese},
        {"utf16le-vietnamese-script.txt", utf16(vietnamese, true), vietnamese},
        {"utf16le-bom-pinyin.txt", utf16Marked(pinyin, true), pinyin},
        {"utf16le-pinyin.txt", utf16(pinyin, true), pinyin},
        {"utf16le-bom-yoruba.txt", utf16Marked(yoruba, true), yoruba},
        {"utf16le-yoruba.txt", utf16(yoruba, true), yoruba},
        {"utf16le-bom-maori.txt", utf16Marked(maori, true), maori},
        {"utf16le-maori.txt", utf16(maori, true), maori},
        // Short lines in ISO-8859-2 whose letters beyond ASCII GB 18030 and Big5 read together with
        // the ASCII letter after them, as one punctuation mark or ideograph: ASCII stays ASCII.
        {"iso-8859-2-sibenik.txt", encoded(QString::fromUtf8("Šibenik i Zagreb"), "ISO-8859-2"), QString::fromUtf8("Šibenik i Zagreb")},
        {"iso-8859-2-skoda.txt", encoded(QString::fromUtf8("Škoda Octavia"), "ISO-8859-2"), QString::fromUtf8("Škoda Octavia")},
        {"iso-8859-2-stefan.txt", encoded(QString::fromUtf8("Štefan a Šimon"), "ISO-8859-2"), QString::fromUtf8("Štefan a Šimon")},
        {"iso-8859-2-zrodlo.txt", encoded(QString::fromUtf8("Źródło wody"), "ISO-8859-2"), QString::fromUtf8("Źródło wody")},
        {"iso-8859-2-czech-pangram.txt", encoded(QString::fromUtf8("Žluťoučký kůň úpěl ďábelské ódy."), "ISO-8859-2"),
         QString::fromUtf8("Žluťoučký kůň úpěl ďábelské ódy.")},
        // One lead byte of UTF-8 inside an English word, its trail lost: one byte tells no code
        // page (Windows-1252 reads it as Ã, Big5 as an ideograph with the "g" after it), so it is
        // one U+FFFD.
        {"english-stray-c3.txt", QByteArray("Toni\xC3" "ght we open the doors at seven, and the talk begins at eight.\n"),
         QString::fromUtf8("Toni\uFFFDght we open the doors at seven, and the talk begins at eight.\n")},
        // A Chinese name in GBK pasted into a Persian script before "’s": its last two bytes are
        // Hebrew's maqaf in UTF-8, which no word of the script writes beside the quotation mark.
        {"utf8-persian-gbk-name.txt",
         QString::fromUtf8("در این سند نتایج اولیه را بررسی کردیم و سپس ").toUtf8() + encoded(QString::fromUtf8("王立志"), "GBK") +
             QString::fromUtf8("’s کتاب را خواندیم.\n").toUtf8(),
         QString::fromUtf8("در این سند نتایج اولیه را بررسی کردیم و سپس ") + QString(6, QChar::ReplacementCharacter) +
             QString::fromUtf8("’s کتاب را خواندیم.\n")},
        // A Chinese line in GBK pasted into a Korean script: its "一一" is the bytes of UTF-8's
        // "һһ", one Cyrillic letter twice against the stray bytes, which no word of the script is.
        {"utf8-korean-gbk-repeated-character.txt",
         QString::fromUtf8("우리는 오늘 회의에서 다음 내용을 정리했습니다.\n").toUtf8() + encoded(QString::fromUtf8("一一列举了所有的问题。\n"), "GBK") +
             QString::fromUtf8("그리고 내일 다시 만나기로 했습니다.\n").toUtf8(),
         QString::fromUtf8("우리는 오늘 회의에서 다음 내용을 정리했습니다.\n一一列举了所有的问题。\n그리고 내일 다시 만나기로 했습니다.\n")},
        // A Thai line in Windows-874 pasted into a Russian script: its last letter and ellipsis
        // are the bytes of UTF-8's U+0085, a control Unicode counts as white space.
        {"utf8-russian-windows-874-ellipsis.txt",
         QString::fromUtf8("Привет всем.\n").toUtf8() + encoded(QString::fromUtf8("ทายาดคุณ โวยวาย…"), "windows-874") +
             QString::fromUtf8(" Пока.\n").toUtf8(),
         QString::fromUtf8("Привет всем.\nทายาดคุณ โวยวาย… Пока.\n")},
        {"iso-8859-4-estonian.txt", encoded(estonian, "ISO-8859-4"), estonian},
        // One word of an Indic script in UTF-16 without a mark: every byte is ASCII, the high bytes
        // TAB, form feed and CR.
        {"utf16be-hindi-word.txt", utf16("धन्यवाद", false), QString::fromUtf8("धन्यवाद")},
        {"utf16le-hindi-word.txt", utf16("धन्यवाद", true), QString::fromUtf8("धन्यवाद")},
        {"utf16be-telugu-word.txt", utf16("ధన్యవాదాలు", false), QString::fromUtf8("ధన్యవాదాలు")},
        {"utf16le-telugu-word.txt", utf16("ధన్యవాదాలు", true), QString::fromUtf8("ధన్యవాదాలు")},
        {"utf16be-malayalam-word.txt", utf16("നന്ദി", false), QString::fromUtf8("നന്ദി")},
        {"utf16le-malayalam-word.txt", utf16("നന്ദി", true), QString::fromUtf8("നന്ദി")},
        {"shift-jis-physics.txt", encoded(physics, "windows-932"), physics},
        {"windows-1250-polish-pangram.txt", encoded(QString::fromUtf8("Zażółć gęślą jaźń."), "windows-1250"), QString::fromUtf8("Zażółć gęślą jaźń.")},
        {"euc-kr-thanks.txt", encoded(QString::fromUtf8("감사합니다!"), "EUC-KR"), QString::fromUtf8("감사합니다!")},
        {"latin-1-spanish-questions.txt", encoded(QString::fromUtf8("¿Preguntas? Gracias."), "ISO-8859-1"), QString::fromUtf8("¿Preguntas? Gracias.")},
        {"windows-1252-euro.txt", QByteArray("All prices are in \x80 and include VAT.\n"), QString::fromUtf8("All prices are in € and include VAT.\n")},
        {"windows-1252-mojibake.txt", encoded(mojibake, "windows-1252"), mojibake},
        // Pasted text whose letters only code pages of one language read as text, and a letter in
        // Windows-1252 with a line of UTF-8: each part reads in its own encoding.
        {"windows-1252-letter-utf8-postscript.txt", encoded(letter, "windows-1252") + postscript.toUtf8(), letter + postscript},
        {"utf8-estonian-windows-1257-line.txt", estonianWritten.toUtf8() + encoded(estonianPasted, "windows-1257"),
         estonianWritten + estonianPasted},
        {"utf8-vietnamese-windows-1258-line.txt", vietnameseWritten.toUtf8() + encoded(vietnamesePasted, "windows-1258"),
         vietnameseWritten + vietnamesePasted},
        {"utf8-subtitles-windows-1250-cue.txt", encoded(firstCue, "windows-1250") + laterCues.toUtf8(), firstCue + laterCues},
        {"utf8-english-windows-1252-french-wishes.txt", news.toUtf8() + encoded(wishes, "windows-1252") + thanks.toUtf8(), news + wishes + thanks},
        {"utf8-english-windows-1252-french-rehearsal.txt", news.toUtf8() + encoded(rehearsal, "windows-1252") + thanks.toUtf8(),
         news + rehearsal + thanks},
        // The script's own lines around a paste are exact, whatever letters they hold.
        {"utf8-chinese-full-width-windows-1251-line.txt", bydOpening.toUtf8() + encoded(bydRussian, "windows-1251") + bydClosing.toUtf8(),
         bydOpening + bydRussian + bydClosing},
        {"utf8-japanese-full-width-windows-1252-line.txt", aiOpening.toUtf8() + encoded(frenchLine, "windows-1252") + aiClosing.toUtf8(),
         aiOpening + frenchLine + aiClosing},
        {"utf8-japanese-full-width-two-pastes.txt",
         aiOpening.toUtf8() + encoded(bydRussian, "windows-1251") + aiMiddle.toUtf8() + encoded(thanksForInviting, "windows-1253") + aiClosing.toUtf8(),
         aiOpening + bydRussian + aiMiddle + thanksForInviting + aiClosing},
        {"windows-1250-czech-news.txt", encoded(czechNews, "windows-1250"), czechNews},
        {"gbk-galician-long.txt", encoded(galicianWords, "GBK"), galicianWords},
        {"iso-8859-4-albanian.txt", encoded(albanian, "ISO-8859-4"), albanian},
        // The same in Windows-1252 with a line that opens on "Ç'": ISO-8859-4 reads it as "Į'",
        // a letter no language whose alphabet holds ë writes, at the same cost.
        {"windows-1252-albanian-c-cedilla.txt", encoded(albanian + albanianGreeting, "windows-1252"), albanian + albanianGreeting},
        // Albanian in its Windows code page, whose ë ISO 8859-13 reads as Lithuanian ė at the same
        // cost: one letter of a two-letter alphabet, over and over, is Albanian's, not one of
        // Lithuanian's nine; a Lithuanian line of five ė stays Lithuanian. A Turkish line whose ı
        // ISO 8859-4 reads as ũ, which Kenyan languages of two letters beyond ASCII write, stays
        // Turkish, spoken far more widely; and Latvian ā, which Mac Central European writes where
        // ISO 8859-1 has é, the one letter beyond ASCII of Sundanese, is told from it by nothing.
        {"windows-1250-albanian-sentence.txt", encoded(QString::fromUtf8("Në fund të javës, vëllai im shkoi në qytet për të blerë bukë.\n"), "windows-1250"),
         QString::fromUtf8("Në fund të javës, vëllai im shkoi në qytet për të blerë bukë.\n")},
        // Where the language of the smaller alphabet is spoken far more widely, fewer letters
        // tell: Portuguese in Mac Roman, which code page 850 reads as "relatùrios anùnimos serïo"
        // (a language of some 28 letters beyond ASCII), and Turkish pasted from Windows-1254 into
        // a Thai script, which Windows-1252 reads as Icelandic "Baðlantý … þifreyi".
        writtenIn("macintosh-portuguese-far-more-speakers.txt", "Os relatórios anónimos serão enviados à distribuição.\n", "macintosh"),
        pastedAsWritten("utf8-thai-windows-1254-turkish-line.txt", "สวัสดีครับ\n", QString::fromUtf8("Bağlantı kurulduğunda şifreyi değiştirin.\n"),
                        "windows-1254", "ขอบคุณ\n"),
        // A short Polish line in ISO 8859-2 whose only letters beyond ASCII Korean reads as one
        // syllable at a few bits more: uchardet names ISO 8859-2, and the cost agrees.
        {"iso-8859-2-polish-two-letters.txt", encoded(QString::fromUtf8("wartość opisu\n"), "ISO-8859-2"), QString::fromUtf8("wartość opisu\n")},
        // Latvian in Windows-1257 whose "Šū" Mac Central European, uchardet's guess, reads as a
        // dash and a capital: a guess that reads punctuation settles no tie with Korean.
        {"windows-1257-latvian-two-letters.txt", encoded(QString::fromUtf8("Šūnu skata modelis\n"), "windows-1257"), unknownEncoding},
        // Big5 whose first bytes are UTF-8's "¶" by chance: with no guess of uchardet's, UTF-8
        // whose every character the bytes form by chance settles no tie with Big5.
        {"big5-pilcrow-by-chance.txt", encoded(QString::fromUtf8("繞過 pre-merge-commit 和 commit-msg 掛鉤\n"), "Big5"), unknownEncoding},
        // Hebrew kept in visual order, each word reversed, as some older catalogues keep it: it
        // reads as it is stored.
        {"windows-1255-hebrew-visual-order.txt", encoded(QString::fromUtf8("עודי אל ןוכדע ןמז\n"), "windows-1255"),
         QString::fromUtf8("עודי אל ןוכדע ןמז\n")},
        // A right-to-left mark that sets the direction of a parenthesis in Hebrew costs what
        // punctuation does; Windows-1254's "ş" on the same byte, against Latin letters, is no mark.
        {"windows-1255-hebrew-right-to-left-mark.txt", encoded(QString::fromUtf8("רישיון MIT \u200F(MIT)\n"), "windows-1255"),
         QString::fromUtf8("רישיון MIT \u200F(MIT)\n")},
        {"windows-1254-kurdish-s-cedilla.txt", encoded(QString::fromUtf8("Heta _derketinê şîfreyê bi bîr bîne\n"), "windows-1254"),
         QString::fromUtf8("Heta _derketinê şîfreyê bi bîr bîne\n")},
        // Nor is ISO 8859-5's "ў" opening a paste: a mark sets the direction of what stands beside it.
        {"utf8-tibetan-iso-8859-5-belarusian-short-u.txt",
         QString::fromUtf8("བྲེའུ་ལིའུ་མུའུ སླ").toUtf8() + encoded(QString::fromUtf8("ўслухвацца"), "ISO-8859-5") + QString::fromUtf8(" སྨྲེ་གཉ།\n").toUtf8(),
         QString::fromUtf8("བྲེའུ་ལིའུ་མུའུ སླўслухвацца སྨྲེ་གཉ།\n")},
        // Hebrew's geresh after a letter, where Cyrillic code pages read a letter; a gershayim
        // ends no word, as Windows-1255 would read Windows-1256's Arabic "نمط".
        {"windows-1255-hebrew-geresh.txt", encoded(QString::fromUtf8("ג׳יבוטי\n"), "windows-1255"), QString::fromUtf8("ג׳יבוטי\n")},
        {"windows-1256-arabic-short-word.txt", encoded(QString::fromUtf8("نمط CSS\n"), "windows-1256"), QString::fromUtf8("نمط CSS\n")},
        // A Thai line that EUC-TW reads as ideographs after a full-width closing brace.
        {"windows-874-thai-one-line.txt", encoded(QString::fromUtf8("กรอบเอกสาร\n"), "windows-874"), QString::fromUtf8("กรอบเอกสาร\n")},
        // A short Arabic line in ISO 8859-6, which Windows-874 reads as Thai with tone marks
        // stacked on one consonant.
        {"iso-8859-6-arabic-one-word.txt", encoded(QString::fromUtf8("الجيورجية\n"), "ISO-8859-6"), QString::fromUtf8("الجيورجية\n")},
        // The numero sign before a number, which Mac Cyrillic reads as the letter "є".
        {"windows-1251-russian-numero.txt", encoded(QString::fromUtf8("Задание № 5\n"), "windows-1251"), QString::fromUtf8("Задание № 5\n")},
        // A Greek word between tags, which Johab reads as Hangul, ideographs and kana together.
        {"windows-1253-greek-between-tags.txt", encoded(QString::fromUtf8("<b>Διανομή:</b>\n"), "windows-1253"),
         QString::fromUtf8("<b>Διανομή:</b>\n")},
        // An ellipsis that ends a word, the only byte beyond ASCII: Windows-1252's, not code page
        // 852's "ů" nor code page 850's "à" glued to the word.
        {"windows-1252-dutch-ellipsis.txt", encoded(QString::fromUtf8("Aan het importeren…\n"), "windows-1252"),
         QString::fromUtf8("Aan het importeren…\n")},
        {"windows-1252-malay-ellipsis.txt", encoded(QString::fromUtf8("Pemecut baru…\n"), "windows-1252"), QString::fromUtf8("Pemecut baru…\n")},
        // Walloon with no-break spaces after its apostrophes, whose "å" and "ç" in one word no
        // language's alphabet ICU knows holds: not read as UTF-8 with one run in Johab, each
        // stray byte a syllable or an ideograph with the ASCII letter after it ("L'만sp慮mint").
        {"windows-1252-walloon-no-break-spaces.txt",
         encoded(QString::fromUtf8("L'\u00A0espåçmint inte deus royes ki s'\u00A0shuvèt\n"), "windows-1252"), unknownEncoding},
        // Portuguese with the ordinal indicator of "número", which ends an abbreviation.
        {"windows-1252-portuguese-ordinal.txt", encoded(QString::fromUtf8("nº de byte tem de ser não-negativo\n"), "windows-1252"),
         QString::fromUtf8("nº de byte tem de ser não-negativo\n")},
        // Latvian in code page 775, which no reading weighed reads either: its closing quotation
        // mark is code page 850's "ª" after "%s", out of place.
        {"ibm-775-latvian-quoted.txt", encoded(QString::fromUtf8("Nav definēts MIME tips grāmatzīmē URI “%s”\n"), "ibm-775"), unknownEncoding},
        // Azerbaijani in code page 857, which no reading weighed reads: code page 850's "º" of
        // "ğ" stands before letters, where no ordinal indicator does ("Aºac").
        {"ibm-857-azerbaijani.txt", encoded(QString::fromUtf8("Ağac görünüşü modeli\n"), "ibm-857"), unknownEncoding},
        // Persian with the zero-width non-joiner its words write between letters, which GBK's
        // four ideographs cost less than as a symbol.
        {"windows-1256-persian-non-joiner.txt", encoded(QString::fromUtf8("مورّب‌ها\n"), "windows-1256"), QString::fromUtf8("مورّب‌ها\n")},
        // A Persian word in ISO 8859-6 that Windows-874 reads as Thai opening with a vowel that
        // follows its consonant.
        {"iso-8859-6-persian-word.txt", encoded(QString::fromUtf8("ساراشترا\n"), "ISO-8859-6"), QString::fromUtf8("ساراشترا\n")},
        // Hebrew joining its article to a Latin name with a maqaf, which EUC-TW reads as an
        // ideograph at a few bits more.
        {"windows-1255-hebrew-maqaf.txt", encoded(QString::fromUtf8("ה־Caps Lock פעיל\n"), "windows-1255"), QString::fromUtf8("ה־Caps Lock פעיל\n")},
        // Italian with the degree sign for "numero" before a placeholder, which Mac Central
        // European reads as "į" ending the word at a few bits less; code page 850's Irish "ní"
        // before a word stays "ní", though Mac Central European reads it as "n°" too.
        writtenIn("iso-8859-1-italian-numero.txt", "Segnale sconosciuto n° %d\n", "ISO-8859-1"),
        // The copyright sign between spaces, which code page 852 reads as "ę", a word of one letter.
        writtenIn("windows-1252-esperanto-copyright.txt", "Kopirajto © %s Free Software Foundation, Inc.\n", "windows-1252"),
        writtenIn("ibm-850-irish-ni-before-a-word.txt", "ní féidir %s a rochtain\n", "ibm-850"),
        // Mac Roman's "ë" ending a word is Windows-1252's "‘", which closes nothing there: the
        // reading with quotation marks that pair nowhere does not win ("Belgi‘", "ekologjis‘.").
        // Nor does Windows-1251's reading of Mac Cyrillic's capitals, two quotations opened and
        // none closed.
        {"macintosh-afrikaans-country.txt", encoded(QString::fromUtf8("Koninkryk van België\n"), "macintosh"), unknownEncoding},
        {"macintosh-albanian-word-before-a-full-stop.txt", encoded(QString::fromUtf8("Porositke ekologjisë.\n"), "macintosh"), unknownEncoding},
        writtenIn("x-mac-cyrillic-russian-two-capitals.txt", "Уважаемые Участники\n", "x-mac-cyrillic"),
        // Windows-1250's Romanian "ă" is a Windows-1252 "„", which only opens, after a letter; and
        // code page 775's Estonian "ää" two of them, opening and none closed.
        {"windows-1250-romanian-a-breve.txt", encoded(QString::fromUtf8("Densitate necunoscută: '%c'\n"), "windows-1250"), unknownEncoding},
        writtenIn("ibm-775-estonian-a-umlauts.txt", "Saki ääris\n", "ibm-775"),
        // Code page 850's French "é" is Windows-1252's "‚", which nothing closes in "d'‚criture".
        {"ibm-850-french-low-quote.txt", encoded(QString::fromUtf8("Erreur d'écriture sur un fichier\n"), "ibm-850"), unknownEncoding},
        // Quotation marks that pair as their languages write them, or as text written in a hurry
        // does, stay quotation marks: Swedish "”" opens and closes, Croatian and Polish close the
        // low mark with "“" and "”", Basque opens and closes with "‘", and a lone "”" is a slip.
        writtenIn("windows-1252-swedish-quoted.txt", "Ogiltig flagga ”-%c”\n", "windows-1252"),
        writtenIn("windows-1250-croatian-quoted.txt", "Zaostala obratna kosa crta („\\“)\n", "windows-1250"),
        writtenIn("x-mac-centraleurroman-polish-quoted.txt", "synonim do „-p --raw”\n", "x-mac-centraleurroman"),
        writtenIn("windows-1252-basque-quoted.txt", "Ezin izan da ‘%s‘ kargatu: %s\n", "windows-1252"),
        writtenIn("windows-1252-basque-quoted-before-a-word.txt",
                  "Errorea ‘%s’adierazpen erregularra %s karakterean konpilatzean: %s\n", "windows-1252"),
        writtenIn("windows-1252-basque-quoted-twice-opening.txt", "Zerrenda bateko bide-izena “:/“-rekin amaitu behar da\n", "windows-1252"),
        writtenIn("windows-1252-english-quoted-in-brackets.txt", "Cannot read the file (‘%s’)\n", "windows-1252"),
        writtenIn("windows-1252-dutch-closing-mark-after-a-word.txt", "Ongeldige Set-Cookie“: %s\n", "windows-1252"),
        // English with a quotation that runs across lines, each opening with "“", or an apostrophe
        // between letters, is English: Mac Roman's "ì" and "í" there are no letters.
        writtenIn("windows-1252-english-quotation-across-lines.txt", "she called it “the old road\nand “the long way home”\n", "windows-1252"),
        writtenIn("windows-1252-english-single-quotes-paired-double-open.txt", "the file ‘%s’ is “missing\n", "windows-1252"),
        writtenIn("windows-1252-german-open-quotation.txt", "Ja, “warum\n", "windows-1252"),
        writtenIn("windows-1252-english-apostrophe-and-an-open-quotation.txt", "they don’t say “goodbye\n", "windows-1252"),
        writtenIn("windows-1252-malay-lone-closing-mark.txt",
                  "Jika BENAR, buang fail-fail sementara secara automatik ketika ia lebih lama dari old-files-age” hari.\n", "windows-1252"),
        // After one letter, code page 850's "à" of a name is not read as an ellipsis.
        {"ibm-850-one-letter-before-a-grave.txt", encoded(QString::fromUtf8("Hà Giang\n"), "ibm-850"), unknownEncoding},
        // Lines where one ASCII letter is a third of the letters, with Windows quotation marks:
        // English and Malay write so, and only a letter beyond ASCII that common tells of UTF-8's
        // lead bytes read in a code page.
        {"windows-1252-english-many-a-quoted.txt", encoded(QString::fromUtf8("Alas, a bad day, and “small” at that.\n"), "windows-1252"),
         QString::fromUtf8("Alas, a bad day, and “small” at that.\n")},
        {"windows-1252-malay-quoted.txt", encoded(QString::fromUtf8("Saiz ikon dalam palang alat, sama ada “small” atau “large”.\n"), "windows-1252"),
         QString::fromUtf8("Saiz ikon dalam palang alat, sama ada “small” atau “large”.\n")},
        {"windows-1257-lithuanian-five-e-dot.txt", encoded(QString::fromUtf8("Tarptautinė fonetinė abėcėlė\n"), "windows-1257"),
         QString::fromUtf8("Tarptautinė fonetinė abėcėlė\n")},
        {"windows-1254-turkish-dotless-i.txt",
         encoded(QString::fromUtf8("%s alan ayırıcısına sayılarda bir grup ayırıcısı gibi davranılıyor\n"), "windows-1254"),
         QString::fromUtf8("%s alan ayırıcısına sayılarda bir grup ayırıcısı gibi davranılıyor\n")},
        {"mac-central-european-latvian-macrons.txt", encoded(QString::fromUtf8("Mājās ātrāk pārnāca\n"), "x-mac-centraleurroman"), unknownEncoding},
        {"utf8-gbk-line-euc-jp-heading.txt",
         news.toUtf8() + encoded(chinesePasted, "GBK") + andNow.toUtf8() + encoded(studyGroup, "EUC-JP") + thanks.toUtf8(),
         news + chinesePasted + andNow + studyGroup + thanks},
        {"utf8-windows-1256-paragraph-iso-8859-6-heading.txt",
         news.toUtf8() + encoded(arabicPasted, "windows-1256") + andNow.toUtf8() + encoded(arabicHeading, "ISO-8859-6") + thanks.toUtf8(),
         news + arabicPasted + andNow + arabicHeading + thanks},
        // Valid UTF-8 is taken as it is, however many control characters it holds and whatever
        // else fails to read it; a byte-order mark decides, whatever characters follow it (one for
        // private use, an emoji newer than the system's Unicode tables).
        {"utf8-control-cyrillic.txt", QString::fromUtf8("\x0FД").toUtf8(), QString::fromUtf8("\x0FД")},
        {"iso-2022-kr-undefined-code.txt", koreanCities, QString::fromLatin1(koreanCities)},
        {"utf16le-bom-private-use.txt", utf16Marked(QString::fromUtf8("Welcome to the \uF8FF keynote.\n"), true),
         QString::fromUtf8("Welcome to the \uF8FF keynote.\n")},
        {"utf16le-bom-new-emoji.txt", utf16Marked(QString::fromUtf8("Long night \U0001FAE9 but we made it.\n"), true),
         QString::fromUtf8("Long night \U0001FAE9 but we made it.\n")},
        {"utf8-lost-every-other-byte.txt", halved, damagedUtf8},
        {"iso-8859-9-romanian.txt", encoded(romanian.repeated(8), "ISO-8859-9"), unknownEncoding},
        {"windows-1254-romanian-line.txt", encoded(QString::fromUtf8("Şi în oraşul nostru e frumos."), "windows-1254"),
         QString::fromUtf8("Ži īn oražul nostru e frumos.")},
    };
    for (const auto& c : cases) {
        const QString text = plainTextOf(QString::fromUtf8(c.name), c.bytes);
        EXPECT_EQ(text, c.expected) << c.name << " reads as " << text.toStdString();
    }
}

QString repeated(const QString& unit, qsizetype times) { return unit.repeated(times); }

// Files longer than the 64 KiB on which the decoder weighs its readings; each is read whole in
// the encoding chosen there.
TEST_F(DocumentImportTest, longPlainTextIsDecidedOnItsOpeningAndReadWhole) {
    const QString english = QStringLiteral("Good morning everyone, and welcome to the launch of our new product.\n");
    const QString japanese = QString::fromUtf8("本日は新しいプロンプターを紹介します。台本は声に合わせて進みます。");  // two bytes a character in Shift JIS
    const QString hebrew = QString::fromUtf8("שלום לכולם, היום אנחנו משיקים את המוצר החדש שלנו.\n");
    // '대한민국의 수도는 서울입니다.\r\n'.encode('johab'), 31 bytes; a lone "x" before the
    // first puts the lead byte of one at the sample's last byte.
    const QByteArray johabLine = QByteArray::fromHex("9481d065a3a58a82b78120ae8195a1936520ace1b689b7b393a194612e0d0a");
    const QString korean = QString::fromUtf8("대한민국의 수도는 서울입니다.\r\n");
    // Japanese in UTF-16 with a character beyond the first plane across the sample's end.
    const QString utf16Text = repeated(japanese, 32767 / japanese.size()) + QString(32767 % japanese.size(), QChar(u'、')) +
                              QString::fromUtf8("𠮷") + repeated(japanese, 200);
    const QString withEarlyHalf = QString(utf16Text).insert(100, QChar(0xDC00));
    const QString withLateHalf = QString(utf16Text).insert(40000, QChar(0xD800));  // 80,000 bytes in
    const auto utf16Bytes = [](const QString& text) { return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2); };
    const QString pastedAfter = QString::fromUtf8(" שלום לכולם, today we go   ");  // 36 bytes
    const QString russianLine = QString::fromUtf8("Сегодня вечером мы поговорим о новом проекте и его первых итогах.");
    const QString noteLine = QString::fromUtf8(" Ivan’s note.\n");
    const QString hebrewLine = QString::fromUtf8("שלום לכולם, הנה הטקסט שהודבק מהמסמך הישן:\n");

    struct Case { const char* name; QByteArray bytes; QString expected; };
    // 80 KB of one sentence in a code page, with a byte the code page does not define after the
    // first sentence and another past the first 64 KiB: each is one U+FFFD, and the rest reads.
    const auto withUndefinedBytes = [](const char* name, const QString& sentence, const char* codePage, char undefined) {
        const QByteArray bytes = encoded(sentence, codePage);
        QByteArray file;
        QString expected;
        for (qsizetype i = 0; file.size() < 80'000; ++i) {
            if (i == 1 || i == 70'000 / bytes.size()) {
                file += undefined;
                expected += QChar(0xFFFD);
            }
            file += bytes;
            expected += sentence;
        }
        return Case{name, file, expected};
    };
    const Case cases[] = {
        // Undefined in Windows-1252 and Windows-1251, a C1 control in ISO-8859-5, no character in
        // Shift JIS, private use in ICU's TIS-620.
        withUndefinedBytes("windows-1252-undefined-bytes.txt",
                           QString::fromUtf8("Le théâtre ouvre ses portes à vingt heures ; la première partie durera quarante-cinq minutes.\r\n"),
                           "windows-1252", '\x81'),
        withUndefinedBytes("windows-1251-undefined-bytes.txt",
                           QString::fromUtf8("Добрый вечер, сегодня мы расскажем о новом проекте и его первых итогах.\r\n"), "windows-1251", '\x98'),
        withUndefinedBytes("iso-8859-5-undefined-bytes.txt",
                           QString::fromUtf8("Завтра в студии наши гости расскажут, как прошёл фестиваль.\r\n"), "ISO-8859-5", '\x85'),
        withUndefinedBytes("shift-jis-undefined-bytes.txt", japanese + QStringLiteral("\r\n"), "windows-932", '\xA0'),
        withUndefinedBytes("tis-620-undefined-bytes.txt", QString::fromUtf8("สวัสดีครับ วันนี้เราจะมาแนะนำผลิตภัณฑ์ใหม่ของบริษัท\r\n"), "TIS-620",
                           '\xFC'),
        // uchardet sees the bytes around the first one outside ASCII, not a long English opening.
        {"english-then-shift-jis.txt", repeated(english, 1100).toLatin1() + encoded(repeated(japanese, 100), "windows-932"),
         repeated(english, 1100) + repeated(japanese, 100)},
        // Stray bytes far into the file count: Windows-1255 after 70 KB of ASCII is no UTF-8.
        {"english-then-windows-1255.txt", repeated(english, 1100).toLatin1() + encoded(repeated(hebrew, 100), "windows-1255"),
         repeated(english, 1100) + repeated(hebrew, 100)},
        // Shift JIS with a lead byte at the sample's end, after an odd "x".
        {"shift-jis-cut.txt", "x" + encoded(repeated(japanese, 1200), "windows-932"), QLatin1Char('x') + repeated(japanese, 1200)},
        {"johab-cut.txt", "x" + johabLine.repeated(2200), QLatin1Char('x') + repeated(korean, 2200)},
        {"utf16le-cut-pair.txt", utf16Bytes(utf16Text), utf16Text},
        // A word pasted in Windows-1252 every 40 bytes, which Windows-1255 reads as well: lost.
        {"utf8-pasted-words.txt", (pastedAfter.toUtf8() + "\xE9\xE8\xE0\xF9").repeated(2000),
         repeated(pastedAfter + QString(4, QChar(0xFFFD)), 2000)},
        // A line pasted in Windows-1251 before each line of UTF-8, as many as the UTF-8 words
        // around them: the sample the file is decided on ends with a whole line.
        {"utf8-windows-1251-lines.txt", (encoded(russianLine, "windows-1251") + noteLine.toUtf8()).repeated(1000),
         repeated(russianLine + noteLine, 1000)},
        // A Shift JIS paste longer than the sample between two lines of UTF-8: weighed on an
        // opening that ends inside a character, read whole.
        {"utf8-shift-jis-long-paste.txt", hebrewLine.toUtf8() + encoded(repeated(japanese + "1\r\n", 1200), "windows-932") + hebrewLine.toUtf8(),
         hebrewLine + repeated(japanese + "1\r\n", 1200) + hebrewLine},
        // Half of a surrogate pair alone is one U+FFFD, on the sample or after it.
        {"utf16le-lone-half-early.txt", utf16Bytes(withEarlyHalf), QString(withEarlyHalf).replace(QChar(0xDC00), QChar(0xFFFD))},
        {"utf16le-lone-half-late.txt", utf16Bytes(withLateHalf), QString(withLateHalf).replace(QChar(0xD800), QChar(0xFFFD))},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.bytes.size(), 64 * 1024) << c.name;
        const QString text = plainTextOf(QString::fromUtf8(c.name), c.bytes);
        EXPECT_EQ(text, c.expected) << c.name << " reads as " << text.left(80).toStdString() << " … " << text.right(80).toStdString();
    }
}

// What the syllables of the import tests leave out: jamo standing alone (fill values in the
// other fields), the first symbol, and codes Johab does not define, which the lenient reading
// replaces (a well-formed pair by one U+FFFD, a lead byte without a trail alone).
TEST(JohabDecoder, jamoSymbolsAndUndefinedCodes) {
    struct Case { QByteArray bytes; const char* strict; const char* lenient; };  // strict none: nullptr
    const Case cases[] = {
        {"\x88\x41", "ㄱ", "ㄱ"},                // an initial consonant alone
        {"\x84\x61", "ㅏ", "ㅏ"},                // a vowel alone
        {"\x84\x44", "ㄳ", "ㄳ"},                // a final consonant alone
        {"\x84\x41", "\u3000", "\u3000"},        // every field filled
        {"\x88\x62", "각", "각"},
        {"\xD9\x31", "\u3000", "\u3000"},        // KS X 1001's first symbol
        {"\x88\x5F", nullptr, "\uFFFD"},         // no final consonant 31
        {"\xDA\xA1", nullptr, "\uFFFD"},         // the KS X 1001 jamo, which Johab writes as Hangul
        {"\x88\x20", nullptr, "\uFFFD "},
        {"a\x88", nullptr, "a\uFFFD"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> strict = c.strict ? std::optional(QString::fromUtf8(c.strict)) : std::nullopt;
        EXPECT_EQ(JohabDecoder::decodeStrictly(c.bytes), strict) << c.bytes.toHex().toStdString();
        EXPECT_EQ(JohabDecoder::decode(c.bytes), QString::fromUtf8(c.lenient)) << c.bytes.toHex().toStdString();
    }
}

TEST_F(DocumentImportTest, titleBodyAndDirection) {
    const auto md = ScriptImporter::import(write(QStringLiteral("Talk.final.MD"), "\n\n# Title\n## Intro\nשלום\nHello\n  \n"));
    EXPECT_EQ(md.title, QStringLiteral("Talk.final"));
    EXPECT_EQ(md.body, QString::fromUtf8("# Title\n## Intro\nשלום\nHello"));
    EXPECT_EQ(md.direction, TextDirection::ltr);  // "# Title" is the first paragraph

    const auto hebrewFirst = ScriptImporter::import(write(QStringLiteral("archive.tar.txt"), QString::fromUtf8("שלום\nHello world").toUtf8()));
    EXPECT_EQ(hebrewFirst.title, QStringLiteral("archive.tar"));
    EXPECT_EQ(hebrewFirst.direction, TextDirection::rtl);
    EXPECT_EQ(ScriptImporter::import(write(QStringLiteral("digits.txt"), "123 456 !\nHello")).direction, TextDirection::rtl);
    EXPECT_EQ(ScriptImporter::import(write(QStringLiteral("cues.txt"), "## Only [[slide 1]]")).direction, TextDirection::ltr);
    // Text extraction that puts a Hebrew point before its letter.
    EXPECT_EQ(ScriptImporter::import(write(QStringLiteral("points.txt"), QString::fromUtf8("\u05B8שלום world").toUtf8())).direction, TextDirection::rtl);
}

TEST_F(DocumentImportTest, failures) {
    EXPECT_EQ(importErrorOf(write(QStringLiteral("blank.txt"), " \n\t\n  ")), ImportError::empty());
    EXPECT_EQ(importErrorOf(write(QStringLiteral("slides.KEY"), "x")), ImportError::unsupported(QStringLiteral("key")));
    EXPECT_EQ(importErrorOf(write(QStringLiteral("bad.rtf"), "{\\rtf1 {unbalanced")), ImportError::unreadable(QStringLiteral("bad.rtf")));
    EXPECT_EQ(importErrorOf(write(QStringLiteral("notrtf.rtf"), "plain")), ImportError::unreadable(QStringLiteral("notrtf.rtf")));
    EXPECT_EQ(importErrorOf(write(QStringLiteral("broken.pdf"), "%PDF-1.4\n1 0 obj <<")), ImportError::unreadable(QStringLiteral("broken.pdf")));
    EXPECT_THROW(ScriptImporter::import(folder + QStringLiteral("/missing.txt")), LocalizedError);
    // No decoding that yields NUL characters is taken.
    EXPECT_EQ(importErrorOf(write(QStringLiteral("binary.txt"), QByteArray("\x01\x00\x00\x00\x7F\x00\x00\x00", 8))),
              ImportError::unreadable(QStringLiteral("binary.txt")));
    EXPECT_EQ(importErrorOf(write(QStringLiteral("johab-nul.txt"), QByteArray("\x88\x61\x00\x00", 4))),
              ImportError::unreadable(QStringLiteral("johab-nul.txt")));
    // Nor a reading with a character no text holds: these bytes decode only as UTF-16, to
    // ideographs, Hangul and a character for private use.
    EXPECT_EQ(importErrorOf(write(QStringLiteral("noise.txt"), QByteArray::fromHex("fb96d891e9a685cbedea"))), ImportError::unknownEncoding());
    // Nor one of numbers two bytes each (256, 299, 281, 290), which UTF-16 would read as letters
    // of four languages.
    EXPECT_EQ(importErrorOf(write(QStringLiteral("numbers.txt"), QByteArray::fromHex("00012b0119012201"))),
              ImportError::unreadable(QStringLiteral("numbers.txt")));

    // Plain text past 16 MiB is no script: refused, also where the file system tells no size
    // (a link to an endless device), and in either language.
    const QString textAtLimit = write(QStringLiteral("limit.txt"), "x");
    QFile(textAtLimit).resize(ScriptImporter::kPlainTextSizeLimit);
    EXPECT_EQ(importErrorOf(textAtLimit), ImportError::unreadable(QStringLiteral("limit.txt")));  // read: it holds NUL
    const QString textOver = write(QStringLiteral("over.md"), "x");
    QFile(textOver).resize(ScriptImporter::kPlainTextSizeLimit + 1);
    EXPECT_EQ(importErrorOf(textOver), ImportError::textTooLarge());
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/endless.txt")));
    EXPECT_EQ(importErrorOf(folder + QStringLiteral("/endless.txt")), ImportError::textTooLarge());
    EXPECT_EQ(ImportError::textTooLarge().localizedDescription(),
              QStringLiteral("Text files larger than 16 MB cannot be imported: no script is that long."));
    Localization::setLanguage(QStringLiteral("he"));
    EXPECT_TRUE(ImportError::textTooLarge().localizedDescription().contains(QString::fromUtf8("16 MB")));
    Localization::setLanguage(QStringLiteral("en"));

    // The size limit is checked before anything is read.
    const QString exact = write(QStringLiteral("exact.pdf"), "x");
    QFile(exact).resize(ScriptImporter::kImportSizeLimit);
    EXPECT_NE(importErrorOf(exact), ImportError::tooLarge());
    const QString over = write(QStringLiteral("over.docx"), "x");
    QFile(over).resize(ScriptImporter::kImportSizeLimit + 1);
    EXPECT_EQ(importErrorOf(over), ImportError::tooLarge());
}

TEST_F(DocumentImportTest, richTextWithHebrewAndUnicodeEscapes) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1255\\deff0{\\fonttbl{\\f0\\fnil Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
        "{\\*\\generator Writer;}{\\info{\\title Hidden}}\n"
        "\\pard \\'f9\\'ec\\'e5\\'ed world\\par\n"
        "\\uc1\\u1513?\\u1500?\\u1493?\\u1501? caf\\u233e\\line next\\tab end\\par\n"
        "{\\*\\unknowndest ignored}brace \\{ and \\\\ done\\u70000? \\u-1?}";
    const QString text = ScriptImporter::readRTF(write(QStringLiteral("doc.rtf"), rtf));
    EXPECT_EQ(text, QString::fromUtf8("שלום world\nשלום café\nnext\tend\nbrace { and \\ done \uFFFF"));
}

TEST_F(DocumentImportTest, richTextInTheCodePagesOfItsFonts) {
    struct Case {
        const char* label;
        QByteArray rtf;
        const char* expected;
    };
    const Case cases[] = {
        {"bytes written directly, in the document's code page",
         "{\\rtf1\\ansi\\ansicpg1253 \xC1\xF5\xF4\xFC \xE5\xDF\xED\xE1\xE9}", "Αυτό είναι"},
        {"bytes written directly in an ANSI font",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 \xCF\xF0\xE8\xE2\xE5\xF2}", "Привет"},
        {"a Hebrew font in a Western document",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times;}{\\f1\\fnil\\fcharset177 David;}}"
         "\\f1 \\'f9\\'ec\\'e5\\'ed \xF2\xE5\xEC\xED\\f0  caf\\'e9}",
         "שלום עולם café"},
        {"an Arabic font, and the document's font table without groups",
         "{\\rtf1\\ansi\\deff0{\\fonttbl\\f0\\fnil\\fcharset178 Arial;}\\'e3\\'d1\\'cd\\'c8\\'c7}", "مرحبا"},
        {"a double-byte code page, trail bytes written as ASCII",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\\f0 \\'82\\'a0\\'83V \\'93\\'fa\\'96\\'7b}", "あシ 日本"},
        {"the associated font of a right-to-left run",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset177 Arial (Hebrew);}}"
         "{\\ltrch\\f0 \\rtlch\\af1 \\'f9\\'ec\\'e5\\'ed}{\\rtlch\\af1 \\ltrch\\f0\\loch\\af1 caf\\'e9}}",
         "שלוםcafé"},
        {"a font's own code page",
         "{\\rtf1\\ansi{\\fonttbl{\\f2\\fnil\\cpg1251{\\*\\panose 00}Courier{\\*\\falt Cour};}}\\f2 \\'cf\\'f0\\'e8}", "При"},
        {"Symbol and Wingdings bullets",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f3\\ftech\\fcharset2 Symbol;}{\\f4\\fnil\\fcharset2 Wingdings;}}"
         "{\\listtext\\pard\\plain\\f3 \\'b7\\tab}One\\par {\\f3 \\uc1\\u-3913\\'b7 a}\\par {\\f4 \\'a7\\'d8}Two}",
         "•\tOne\n• α\n▪➢Two"},
        {"nested tables without their fallback text",
         "{\\rtf1\\ansi \\intbl outer\\cell \\intbl\\itap2 a\\nestcell b\\nestcell{\\*\\nesttableprops\\trowd\\cellx100\\nestrow}"
         "{\\nonesttables\\par a b\\par}\\intbl c\\cell\\row}",
         "outer\ta\tb\t\nc\t\n"},
        {"NUL bytes are not text", "{\\rtf1\\ansi a\\'00b\\u0?c}", "abc"},
        // A lead byte written directly takes the next byte as its trail, even one that RTF
        // would read as a backslash or a brace.
        {"Shift JIS written directly, trail bytes 0x5C, 0x7B and 0x7D",
         "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\\f0 "
         "\x93\xFA\x96\x7B\x8C\xEA\x96\xF3 \x83\x5C\x83\x74\x83\x67 \x83\x7D}",
         "日本語訳 ソフト マ"},
        {"GBK written directly", "{\\rtf1\\ansi\\ansicpg936 \x81\x5C\x82\x7D}", "乗倉"},
        // Johab, which the system has no converter for: the document's code page, a font's
        // character set, and bytes written directly with the trail bytes 0x7B and 0x5C.
        {"Johab as the document's code page",
         "{\\rtf1\\ansi\\ansicpg1361\\deff0{\\fonttbl{\\f0\\fnil Gulim;}}\\f0 "
         "\\'88\\'7b\\'b7\\'65\\'89\\'7b\\'b5\\'41\\'8f\\'7b\\'90\\'7b\\'a0\\'69\\'89\\'5c}",
         "같은곁에끝낱말겦"},
        {"a Johab font in a Western document, hanja and a symbol among the Hangul",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\froman\\fcharset0 Times;}{\\f1\\fnil\\fcharset130 Gulim;}}"
         "\\f1 \\'f7\\'db\\'e2\\'d0\\'d9\\'68\\'88\\'7b\\'b7\\'65\\f0  caf\\'e9}",
         "韓國※같은 café"},
        {"Johab written directly", "{\\rtf1\\ansi\\ansicpg1361 \x88\x7B\xB7\x65 \x89\x5C}", "같은 겦"},
        {"a two-byte fallback counts two bytes against \\ucN, and never half of it is text",
         "{\\rtf1\\ansi\\ansicpg932 \\uc2\\u12477\x83\x5C\\u12501\x83\x74\\u12488\x83\x67 \\uc1\\u26085\x93\xFA}",
         "ソフト 日"},
    };
    for (const Case& c : cases) {
        const QString text = ScriptImporter::readRTF(write(QStringLiteral("case.rtf"), c.rtf));
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.label << " reads as " << text.toStdString();
    }
    // A Hebrew document in a Hebrew font reads right to left.
    const auto imported = ScriptImporter::import(write(QStringLiteral("Hebrew.rtf"), cases[2].rtf));
    EXPECT_EQ(imported.direction, TextDirection::rtl);
}

TEST_F(DocumentImportTest, pdfWrittenByQt) {
    const QString path = folder + QStringLiteral("/deck.pdf");
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(200, 400), QStringLiteral("Good morning everyone"));
        writer.newPage();
        writer.newPage();  // a page without text is skipped
        painter.drawText(QPointF(200, 400), QStringLiteral("Second page"));
    }
    const auto imported = ScriptImporter::import(path);
    EXPECT_TRUE(imported.body.contains(QStringLiteral("Good morning everyone"))) << imported.body.toStdString();
    EXPECT_TRUE(imported.body.contains(QStringLiteral("Second page")));
    EXPECT_EQ(imported.direction, TextDirection::ltr);
}

TEST_F(DocumentImportTest, officeFilesThroughTheImporter) {
    const auto word = ScriptImporter::import(write(QStringLiteral("Notes.DOCX"), OfficeFixtures::docx(QStringLiteral("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>"))));
    EXPECT_EQ(word.body, QStringLiteral("Hello"));
    const auto deck = ScriptImporter::import(write(QStringLiteral("Deck.PPTX"), OfficeFixtures::zip(OfficeFixtures::pptxEntries({2, 1}, {{1, {QString::fromUtf8("שלום")}}}))));
    EXPECT_EQ(deck.title, QStringLiteral("Deck"));
    const auto parsed = ScriptMarkup::parse(deck.body);
    ASSERT_EQ(parsed.cues.size(), 2);
    EXPECT_EQ(parsed.cues[1].slide, 2);
    EXPECT_EQ(parsed.paragraphs, QStringList{QString::fromUtf8("שלום")});
    EXPECT_EQ(deck.direction, TextDirection::rtl);
}

TEST_F(DocumentImportTest, libraryImportsEachFileAndListsFailures) {
    auto store = std::make_shared<RecordingScriptStore>();
    auto clock = std::make_shared<FakeClock>();
    LibraryModel library(store, clock);
    QList<QUuid> changed;
    library.onChange = [&](const QUuid& id) { changed.append(id); };
    const QStringList failures = library.importFiles({write(QStringLiteral("one.txt"), "First"),
                                                      write(QStringLiteral("two.doc"), "x"),
                                                      write(QStringLiteral("three.md"), "Third")});
    EXPECT_EQ(failures, QStringList{QStringLiteral("two.doc: Files of type “doc” cannot be imported.")});
    ASSERT_EQ(library.scripts().size(), 2);
    EXPECT_EQ(library.scripts()[0].title, QStringLiteral("three"));
    EXPECT_EQ(library.selection(), library.scripts()[0].id);
    EXPECT_EQ(library.scripts()[0].createdAt, clock->wallNow());
    EXPECT_EQ(store->saves.size(), 2);
    EXPECT_EQ(changed.size(), 2);
}

// Text in an encoding no reading fits (Hebrew in the DOS code page 862, of an odd number of
// bytes, which UTF-16 cannot read either) is refused saying so and what imports it, with the
// file's name once, in either language.
TEST_F(DocumentImportTest, textInAnEncodingNotRecognisedSaysWhatImportsIt) {
    LibraryModel library(std::make_shared<RecordingScriptStore>(), std::make_shared<FakeClock>());
    const QString path = write(QStringLiteral("hebrew-cp862.txt"), encoded(QString::fromUtf8("שלום לכולם, וברוכים הבאים לשיעור."), "ibm-862"));
    EXPECT_EQ(library.importFiles({path}),
              QStringList{QString::fromUtf8("hebrew-cp862.txt: The file’s characters are in an encoding Cadenzo could not recognise; "
                                            "saving the file as UTF-8 imports it.")});
    Localization::setLanguage(QStringLiteral("he"));
    const QStringList hebrew = library.importFiles({path});
    Localization::setLanguage(QStringLiteral("en"));
    ASSERT_EQ(hebrew.size(), 1);
    EXPECT_EQ(hebrew[0].count(QStringLiteral("hebrew-cp862.txt")), 1) << hebrew[0].toStdString();
    EXPECT_TRUE(hebrew[0].contains(QStringLiteral("UTF-8")));
    EXPECT_TRUE(library.scripts().isEmpty());
}

// UTF-8 that lost bytes, ten in a line of some 25 letters, shows every character it kept and
// one U+FFFD a lost byte; where too few characters are left to show it, it is refused saying it
// is UTF-8 in part, not that saving it as UTF-8 would help.
TEST_F(DocumentImportTest, utf8ThatLostBytesShowsWhatItKeptOrSaysSo) {
    const QStringList lines = {QString::fromUtf8("שלום לכולם וערב טוב מאוד."), QString::fromUtf8("Привет всем, добрый вечер."),
                               QString::fromUtf8("Ελάτε όλοι, καλή σας μέρα."), QString::fromUtf8("Voilà, c'est déjà l'été ici."),
                               QString::fromUtf8("Grüße aus München, schön!")};
    // Ten stray bytes between the characters of each line, at places spread over it.
    const auto damaged = [](const QStringList& texts) {
        QByteArray bytes;
        QString expected;
        for (const QString& line : texts) {
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (i % 3 == 1 && i < 30) {
                    bytes += "\xFF";
                    expected += QChar(0xFFFD);
                }
                bytes += line.mid(i, 1).toUtf8();
                expected += line[i];
            }
            bytes += '\n';
            expected += QLatin1Char('\n');
        }
        return std::pair(bytes, expected);
    };
    const auto [bytes, expected] = damaged(lines);
    EXPECT_EQ(plainTextOf(QStringLiteral("damaged.txt"), bytes), expected);

    const auto [latin, unused] = damaged({lines[4], lines[4], lines[4]});
    LibraryModel library(std::make_shared<RecordingScriptStore>(), std::make_shared<FakeClock>());
    const QString path = write(QStringLiteral("damaged-german.txt"), latin);
    EXPECT_EQ(library.importFiles({path}), QStringList{QStringLiteral("damaged-german.txt: Part of the file is in UTF-8, but too many of "
                                                                      "its bytes are not valid in it to show what it says.")});
    Localization::setLanguage(QStringLiteral("he"));
    const QString inHebrew = ImportError::damagedUtf8().localizedDescription();
    EXPECT_EQ(library.importFiles({path}), QStringList{QStringLiteral("damaged-german.txt: ") + inHebrew});
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(inHebrew.contains(QStringLiteral("UTF-8")) && inHebrew.contains(QChar(0x05D1))) << inHebrew.toStdString();
}

TEST_F(DocumentImportTest, runningOutOfMemoryEndsOnlyThatFilesImport) {
    auto store = std::make_shared<RecordingScriptStore>();
    LibraryModel library(store, std::make_shared<FakeClock>());
    library.importer = [](const QString& path) {
        if (path.endsWith(QStringLiteral("huge.docx"))) throw std::bad_alloc();
        if (path.endsWith(QStringLiteral("odd.rtf"))) throw std::length_error("too long");
        return ScriptImporter::import(path);
    };
    const QStringList failures = library.importFiles({write(QStringLiteral("huge.docx"), "x"), write(QStringLiteral("odd.rtf"), "x"),
                                                      write(QStringLiteral("fine.txt"), "Fine")});
    EXPECT_EQ(failures, (QStringList{QStringLiteral("huge.docx: There was not enough memory to import the document."),
                                     QStringLiteral("odd.rtf: “odd.rtf” could not be read.")}));
    ASSERT_EQ(library.scripts().size(), 1);
    EXPECT_EQ(library.scripts()[0].title, QStringLiteral("fine"));
}

// A model that goes while its reading thread is in a file (the application quitting) waits for
// that file and reads no further one, of that call or of one queued behind it; it adds nothing
// more, and nothing it posted runs after it. The reader here holds its file until the model has
// asked its thread to stop and the test has let it go, from a thread of its own: a model that
// went on without waiting would destroy the thread while the file is still being read.
TEST_F(DocumentImportTest, aLibraryDestroyedWhileReadingReadsAndAddsNothingMore) {
    auto store = std::make_shared<RecordingScriptStore>();
    auto library = std::make_unique<LibraryModel>(store, std::make_shared<FakeClock>());
    QSemaphore inFile;
    QSemaphore askedToStop;
    QSemaphore letGo;
    QStringList read;  // by the reading thread, until the model is gone
    std::atomic<bool> fileDone = false;
    library->importer = [&](const QString& path) {
        read.append(QFileInfo(path).fileName());
        inFile.release();
        const QDeadlineTimer giveUp(30'000);
        while (!QThread::currentThread()->isInterruptionRequested() && !giveUp.hasExpired()) QThread::msleep(1);
        askedToStop.release();
        letGo.tryAcquire(1, 30'000);
        auto imported = ScriptImporter::import(path);
        fileDone = true;
        return imported;
    };
    library->importFilesInBackground({write(QStringLiteral("one.txt"), "One"), write(QStringLiteral("two.txt"), "Two")});
    library->importFilesInBackground({write(QStringLiteral("three.txt"), "Three")});
    ASSERT_TRUE(inFile.tryAcquire(1, 30'000)) << "no file read";
    std::thread letter([&] {
        if (askedToStop.tryAcquire(1, 30'000)) letGo.release();
    });
    library.reset();
    EXPECT_TRUE(fileDone) << "the model went while its file was still being read";
    letter.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(read, QStringList{QStringLiteral("one.txt")});
    EXPECT_TRUE(store->saves.isEmpty());
}

TEST_F(DocumentImportTest, wordExportImportsBackWithTheSameParagraphsAndDirections) {
    const Script script{QUuid::createUuid(), QStringLiteral("Round"),
                        QString::fromUtf8("שלום לכולם\r\nHello <b> & \"q\" 'a'\n\n  ## Intro [[slide 2]]\nמילה {NASA|nasa} \x01 end"),
                        TextDirection::rtl, {}, QDateTime(), QDateTime()};
    const QByteArray docx = ScriptExport::data(script, ScriptExport::Format::docx);
    const QString xml = [&] {
        const auto reader = openZipArchive(docx);
        QByteArray out;
        reader->extract(QStringLiteral("word/document.xml"), 16384, [&](const char* d, std::size_t n) { out.append(d, qsizetype(n)); });
        return QString::fromUtf8(out);
    }();
    EXPECT_TRUE(xml.contains(QStringLiteral("Hello &lt;b&gt; &amp; &quot;q&quot; 'a'")));
    EXPECT_FALSE(xml.contains(QChar(0x01)));  // a character XML forbids is dropped
    EXPECT_EQ(xml.count(QStringLiteral("<w:p>")), 5);  // CR LF is one line break
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space=\"preserve\">שלום לכולם</w:t></w:r></w:p>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:p><w:pPr><w:bidi/></w:pPr></w:p>")));  // the empty line takes the script's direction
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:t xml:space=\"preserve\">  ## Intro [[slide 2]]</w:t>")));

    const auto reader = openZipArchive(docx);
    EXPECT_TRUE(reader->uncompressedSize(QStringLiteral("[Content_Types].xml")).has_value());
    EXPECT_TRUE(reader->uncompressedSize(QStringLiteral("_rels/.rels")).has_value());

    const QString path = write(QStringLiteral("Round.docx"), docx);
    const auto back = ScriptImporter::import(path);
    EXPECT_EQ(back.body, QString::fromUtf8("שלום לכולם\nHello <b> & \"q\" 'a'\n\n  ## Intro [[slide 2]]\nמילה {NASA|nasa}  end"));
    EXPECT_EQ(back.direction, TextDirection::rtl);

    EXPECT_EQ(ScriptExport::data(script, ScriptExport::Format::text), script.body.toUtf8());
    Script untitled = script;
    untitled.title.clear();
    EXPECT_TRUE(ScriptExport::data(untitled, ScriptExport::Format::markdown).startsWith("# \n\n"));
    EXPECT_EQ(ScriptExport::fileExtension(ScriptExport::Format::markdown), QStringLiteral("md"));
}
