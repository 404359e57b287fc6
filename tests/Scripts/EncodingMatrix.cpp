/*
 * Builds test files whose right reading is known and scores a decoder against them. cells()
 * crosses each sentence's heading and paragraph with the names in MatrixCoding::kEncodings, drops
 * the pairs encode() has no bytes for, and keeps beside the bytes of each cell the texts that
 * count as a good reading. tally() hands only those bytes to the decoder, has judge() compare the
 * result with the stored texts, and counts the outcomes by kind of cell. The tables are constant,
 * so the cells of one call can be tallied with several decoders.
 */
#include "EncodingMatrix.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <tuple>

namespace EncodingMatrix {
namespace {

// A heading with the punctuation older code pages hold, and a paragraph with what people type
// in a word processor: curly quotes, guillemets with no-break spaces, dashes, ellipses, names
// with capitals inside, full-width Latin among ideographs.
struct Sentence {
    // Also a key: cells() compares it with Host::language, and it is looked up with kLeftOut, so
    // the spelling must agree between the tables. “Pointed Hebrew” is not “Hebrew” here and gets a
    // host of its own besides the two in kHosts.
    const char* language;
    const char* heading;
    // Heading and paragraph also stand around each other where a sentence is pasted into a script
    // in its own language, so a row needs both.
    const char* paragraph;
};

// An encoding gives cells for a text only if encode() can write the whole of it, so a single added
// character that a code page lacks removes that page's cells for that form, with no test failing.
const Sentence kSentences[] = {
    {"English", "Prime Minister meets YouTube and PayPal chiefs in London",
     "“We’re delighted to be here,” said the CEO of PayPal. The talks lasted three hours – longer than planned… "
     "The next round is set for March, in New York."},
    {"French", "Égalité des chances\u00A0: le Conseil d'État tranche",
     "«\u00A0Liberté, égalité, fraternité\u00A0»\u00A0: c’est la devise de la République. Le président l’a rappelé hier "
     "soir… Ensuite, la ministre a répondu — sans hésiter — qu’«\u00A0aucune réforme ne se fera sans les élus\u00A0». "
     "Rendez-vous à Noël\u00A0!"},
    {"German", "Großer Erfolg für die Deutsche Bahn: ÖPNV-Ausbau in München",
     "„Wir haben es geschafft“, sagte die Bürgermeisterin am Montag. Die Stadtwerke München – kurz SWM – investieren "
     "2,5 Mrd. € in neue Straßenbahnlinien… Kritiker des BahnCard-Modells bleiben skeptisch: „Das reicht nicht.“"},
    {"Spanish", "¿Quién ganará la Copa del Rey? El Atlético y el Barça, en la final",
     "«Estamos muy ilusionados», dijo el entrenador después del partido. La afición llenó el estadio —más de 60 000 "
     "personas— y cantó hasta la medianoche… El próximo año, TeleMadrid retransmitirá todos los encuentros."},
    {"Portuguese", "São Paulo e Brasília recebem a exposição da Petrobras",
     "“A educação é o caminho”, afirmou a ministra durante a cerimônia em Lisboa. As crianças das aldeias não têm "
     "acesso à internet — e isso tem de mudar… O projeto, apoiado pela PortugalTelecom, começa em março."},
    {"Italian", "Perché l'Italia è più felice: il rapporto dell'ISTAT",
     "«Non è mai troppo tardi», ripeteva il maestro Manzi alla televisione. Oggi la città di Forlì celebra il suo "
     "anniversario – con una festa in piazza… RaiPlay trasmetterà l’evento in diretta, e sarà gratuito per tutti."},
    {"Swedish", "Årets bästa böcker enligt Svenska Dagbladet",
     "”Det här är en stor dag för oss”, säger förläggaren på Bonnierförlaget. Hon väntar på besked från Kulturrådet – "
     "men är inte orolig… Böckerna säljs på ICA och i alla butiker från Malmö till Luleå."},
    {"Icelandic", "Þjóðleikhúsið frumsýnir nýtt verk í Reykjavík",
     "„Þetta er stór dagur fyrir okkur,“ sagði leikstjórinn í gær. Sýningin fjallar um fjölskyldu á Vestfjörðum – og "
     "hún er bæði fyndin og sorgleg… Miðasala hefst á föstudaginn hjá MiðiPunktur."},
    {"Polish", "Żółta kartka dla PiS: sejmowa komisja zdecydowała",
     "„Nie zgadzamy się na takie rozwiązania” – powiedział rzecznik ministerstwa. W środę posłowie PiS-u i PO spotkają "
     "się ponownie… Źródła w Warszawie twierdzą, że porozumienie jest bliskie, a PKN Orlen już przygotował pieniądze."},
    {"Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy",
     "„Tohle je skvělá zpráva,“ řekla ředitelka ČEZu na tiskové konferenci. Akcie společnosti vzrostly o 5 % – nejvíce "
     "za poslední rok… Příští týden se rozhodne, zda elektrárna Dukovany dostane nový reaktor."},
    {"Hungarian", "Árvíztűrő tükörfúrógép a MÁV új vonatain",
     "„Nagyon büszkék vagyunk a csapatra” – mondta az edző a mérkőzés után. A győzelem után a szurkolók egész éjjel "
     "ünnepeltek Budapesten… Jövőre a MagyarTelekom közvetíti az összes meccset."},
    {"Slovak", "Ďalšia výstava v Bratislave: Ľudovít Štúr a jeho doba",
     "„Kultúra patrí všetkým,“ povedala ministerka počas otvorenia. Výstava potrvá do konca júla – vstup je zdarma… "
     "Organizátori zo SlovakTelekomu očakávajú viac ako desaťtisíc návštevníkov."},
    {"Romanian", "Preşedintele României a vizitat fabrica Dacia din Mioveni",
     "„Suntem mândri de această țară”, a declarat ministrul la București. Fabrica — deținută de grupul Renault — a "
     "produs anul trecut peste 300 000 de mașini… Următoarea investiție va fi anunțată de RomTelecom în toamnă."},
    {"Croatian", "Dubrovnik i Split: rekordna turistička sezona na Jadranu",
     "„Ovo je najbolja godina dosad”, rekao je ministar turizma u Zagrebu. Hoteli su puni – čak i u listopadu… "
     "CroatiaAirlines uvodi nove linije prema Osijeku, a đaci iz Đurđevca putuju besplatno."},
    {"Lithuanian", "Vilniaus universitetas švenčia 445-ąsias metines",
     "„Mes didžiuojamės savo studentais“, – sakė rektorius iškilmingame posėdyje. Šventė truks visą savaitę… "
     "Renginius transliuos LRT ir TeleSoftas, o įėjimas bus nemokamas."},
    {"Latvian", "Rīgas pilsētas dome apstiprina jaunu budžetu",
     "„Mēs esam gandarīti par rezultātu,“ sacīja mērs pēc sēdes. Jaunās ielas būs gatavas līdz rudenim – ja laiks būs "
     "labvēlīgs… Būvdarbus veiks LatvijasGāze sadarbībā ar pašvaldību."},
    {"Estonian", "Tallinna Ülikool avab uue õppekava: küberturvalisus",
     "„Oleme väga õnnelikud,“ ütles rektor pidulikul tseremoonial. Õppetöö algab septembris – esimesel aastal võetakse "
     "vastu sada üliõpilast… Programmi toetavad SkypeEesti ja mitmed teised partnerid."},
    {"Turkish", "İstanbul'da yeni metro hattı açıldı: Üsküdar ve Çekmeköy arası 24 dakika",
     "“Bu proje şehrimiz için çok önemli,” dedi belediye başkanı. Hat her gün 700 bin yolcu taşıyacak — trafik sorunu "
     "azalacak… Biletler İstanbulKart ile alınabilecek ve öğrencilere indirim uygulanacak."},
    // As Windows-1258 writes it: the tone marks as combining characters.
    {"Vietnamese", "Hà Nô\u0323i: Lê\u0303 hô\u0323i mùa xuân thu hút hàng nghi\u0300n du khách",
     "“Chúng tôi râ\u0301t vui m\u01b0\u0300ng,” ông Nguyê\u0303n Văn An nói v\u01a1\u0301i phóng viên. Lê\u0303 hô\u0323i "
     "kéo dài ba ngày – t\u01b0\u0300 th\u01b0\u0301 sáu đê\u0301n chu\u0309 nhâ\u0323t… Công ty VinGroup tài tr\u01a1\u0323 "
     "ch\u01b0\u01a1ng tri\u0300nh biê\u0309u diê\u0303n âm nha\u0323c."},
    {"Greek", "Το ΠαΣοΚ και η ΕΡΤ: ζωντανά από την Αθήνα",
     "«Είμαστε πολύ περήφανοι», δήλωσε ο δήμαρχος της Θεσσαλονίκης. Η γιορτή θα διαρκέσει τρεις μέρες — από την "
     "Παρασκευή ως την Κυριακή… Η ΔΕΗ και η CosmoteTV στηρίζουν την εκδήλωση."},
    {"Russian", "ГосДума одобрила проект: РусГидро и ФосАгро сдают счёт за год",
     "«Мы очень довольны результатом», — сказал председатель совета директоров. Компания «ЛукОйл» увеличила добычу на "
     "3 % — это лучший показатель за пять лет… Следующее заседание состоится в четверг, в Москве."},
    {"Ukrainian", "Київ готується до свята: УкрЗалізниця додає ґаджети й потяги",
     "«Ми дуже раді, що ви прийшли», — сказала директорка музею. Виставка триватиме до кінця травня — вхід вільний… "
     "Їхні роботи вже бачили в Одесі, Львові та Ужгороді; наступного року вони поїдуть до Європи."},
    {"Bulgarian", "БНТ излъчва на живо: Пловдив посреща ЕвроФест",
     "„Много сме щастливи, че сте тук“, каза кметът на София. Фестивалът ще продължи три дни — от петък до неделя… "
     "Билетите се продават в магазините на ТехноМаркет и онлайн."},
    {"Hebrew", "הכנסת אישרה את חוק התקשורת החדש",
     "“אנחנו גאים מאוד בתוצאה”, אמר ראש העירייה בטקס. האירוע יימשך שלושה ימים – מיום שישי עד יום ראשון… "
     "חברת בזק תשדר את הטקס בשידור חי מירושלים."},
    {"Pointed Hebrew", "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ",
     "הַיֶּלֶד הָלַךְ לְבֵית הַסֵּפֶר – וְהַמּוֹרָה אָמְרָה לוֹ: “שָׁלוֹם, מָה שְׁלוֹמְךָ?” אַחַר כָּךְ הֵם קָרְאוּ "
     "סִפּוּר עַל אַרְיֵה וְעַכְבָּר… בַּסּוֹף כֻּלָּם שָׁרוּ שִׁיר יָפֶה."},
    {"Yiddish", "װאָס הערט זיך אין דער ײִדישער װעלט?",
     "“מיר זענען זייער צופֿרידן”, האָט געזאָגט דער פֿאָרזיצער פֿון דער געזעלשאַפֿט. דער קאָנצערט װעט זײַן אין "
     "ניו־יאָרק – דעם זונטיק אין אָװנט… אַלע זײַנען פֿאַרבעטן."},
    {"Arabic", "وزارة الصحة تعلن عن حملة جديدة للتطعيم",
     "«نحن فخورون جداً بهذه النتائج»، قال المدير العام للشركة. ستستمر الحملة ثلاثة أسابيع – من الأحد إلى الخميس… "
     "وستنقل قناة الجزيرة الحفل مباشرة من الرياض."},
    // As Windows-1256 writes Persian: its yeh is the Arabic one.
    {"Persian", "نمايشگاه کتاب تهران با حضور ناشران خارجي آغاز شد",
     "«ما بسيار خوشحاليم»، گفت مدير نمايشگاه. اين نمايشگاه ده روز ادامه دارد – از شنبه تا دوشنبه… "
     "شرکت‌هاي ايراني و خارجي در آن شرکت مي‌کنند و پژوهشگران چيني هم مي‌آيند."},
    {"Thai", "กรุงเทพมหานครจัดงานเทศกาลดนตรีฤดูร้อน",
     "“เรารู้สึกภูมิใจมาก” ผู้ว่าราชการกล่าวในพิธีเปิด งานจะจัดขึ้นสามวัน – ตั้งแต่วันศุกร์ถึงวันอาทิตย์… "
     "บริษัท ThaiBev และ AIS เป็นผู้สนับสนุนหลักของงานนี้"},
    {"Japanese", "第１回　ＡＩとＩｏＴの未来を語るシンポジウム",
     "「皆さん、こんにちは。」と司会者が言いました。今日のテーマは“ＤＸ”――デジタルトランスフォーメーションです……。"
     "ソニーやトヨタ、ＮＴＴドコモの担当者も参加しています。"},
    {"Simplified Chinese", "２０２４年ＡＩ大会在北京开幕",
     "“我们非常高兴，”主办方负责人说。本届大会为期三天——从星期五到星期日……华为、腾讯和ＢＹＤ等公司都派出了代表团，"
     "参观人数预计超过五万。"},
    {"Traditional Chinese", "臺北市政府舉辦ＡＰＰ開發者大會",
     "「我們非常高興，」主辦單位負責人說。本屆大會為期三天——從星期五到星期日……台積電、鴻海和ＨＴＣ等公司都派出了代表團。"},
    {"Cantonese", "我哋今日喺中環開會，記得早啲嚟！",
     "「多謝大家嚟咗，」主持人話。今次嘅活動一共有三日——由星期五到星期日……詳情可以睇返我哋嘅網頁。"},
    {"Korean", "서울시, ＡＩ 기반 교통 시스템 도입",
     "“정말 기쁩니다”라고 시장이 기자회견에서 말했다. 새로운 시스템은 다음 달부터 운영된다 — 버스와 지하철 모두… "
     "삼성전자와 LG유플러스가 기술을 지원한다."},
};

// Text in these encodings is as plausible read in the other: Romanian "Preşedintele" in the
// Turkish code pages, whose ş Windows-1257 and ISO 8859-13 read as Latvian ž, and uchardet
// names ISO 8859-13.
const std::vector<MatrixCoding::LeftOut> kLeftOut = {
    {"Romanian", "windows-1254", "ISO-8859-13"},
    {"Romanian", "ISO-8859-9", "ISO-8859-13"},
};

// Scripts written in UTF-8 that a sentence is pasted into, before and after it.
struct Host {
    // Names the host in Cell::name() and tells cells() whether the sentence already has a host in
    // its own language.
    const char* language;
    // Null, like the text after, in the host cells() adds for the sentence's own language; the
    // other form of the sentence then takes its place.
    const char* before;
    const char* after;
};

// A row added here adds up to three cells (word, line, lines) for each form and encoding of every
// sentence, unless its language is that of a sentence, which then loses the host made from its own
// text.
const Host kHosts[] = {
    {"English", "Good evening, everyone. Tonight’s programme runs about forty minutes – we’ll keep questions for the end.",
     "Thank you all for coming; the slides go online tomorrow."},
    {"Hebrew", "ערב טוב לכולם, והערב נדבר על התוכנית החדשה – השאלות בסוף.", "תודה שבאתם; המצגת תעלה לאתר מחר."},
};

// The word of `text` with the most bytes beyond ASCII in `encoding`, without the punctuation
// around it; in a text that does not space its words, four characters of it.
QString wordOf(const QString& text, const QString& encoding) {
    // Stays empty for a text without a usable word, and cells() then makes no word cell.
    QString best;
    // Starts below zero so that a word written wholly in ASCII, with a count of 0, can still be
    // chosen; from 0, an ASCII text would give no word at all.
    qsizetype bestHigh = -1;
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        while (!word.isEmpty() && (word.front().isPunct() || word.front().isSymbol())) word.remove(0, 1);
        while (!word.isEmpty() && (word.back().isPunct() || word.back().isSymbol())) word.chop(1);
        // Takes four UTF-16 units from the middle: of 22 units, those at 9 to 12. Long words of
        // spaced texts are cut too: “Bürgermeisterin”, 15 units, gives “rmei” from index 5 and so
        // no longer counts its ü.
        if (word.size() > 12) word = word.mid(word.size() / 2 - 2, 4);
        const auto bytes = encode(word, encoding);
        if (!bytes) continue;
        // The cast matters where char is signed: the byte 0xE9 would compare as -23 and never
        // count. Bytes are counted, not characters, so a two-byte character can add 2.
        const auto high = std::count_if(bytes->begin(), bytes->end(), [](char b) { return uchar(b) >= 0x80; });
        // Strictly greater, so the first of equal words wins: in ISO 8859-1 “Großer”, “für” and
        // “München” hold one such byte each, and “Großer” is kept.
        if (high > bestHigh) {
            best = word;
            bestHigh = high;
        }
    }
    return best;
}

// The text broken into lines after each sentence, or, where it is one sentence, at the space
// nearest its middle (or its middle character).
QString linesOf(const QString& text) {
    // The lookbehind leaves the stop on its line and takes only the white space after it. A stop
    // followed by a quote or by the next ideograph does not break, while an abbreviation does:
    // “2,5 Mrd. € in” is cut after “Mrd.”.
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?…。！？])\\s+"));
    QStringList lines = text.split(sentenceEnd, Qt::SkipEmptyParts);
    if (lines.size() > 1) return lines.join(QLatin1Char('\n'));
    const qsizetype middle = text.size() / 2;
    qsizetype cut = -1;
    // Looks outwards from the middle. As d stays below middle, middle + d is at most size - 1 and
    // middle - d at least 1, so both indexes are valid and the first line is never empty when a
    // space is found.
    for (qsizetype d = 0; d < middle && cut < 0; ++d) {
        // At equal distance the space on the right wins. “Årets bästa böcker enligt Svenska
        // Dagbladet” has 43 units and its middle at 21; at d = 3 index 24 is a letter and 18 a
        // space, so the line breaks after “böcker”.
        if (text[middle + d] == u' ') cut = middle + d;
        else if (text[middle - d] == u' ') cut = middle - d;
    }
    // With no space to give up, the break is added between two characters and nothing is lost: the
    // 16 characters of the Cantonese heading become two lines of 8.
    if (cut < 0) return text.left(middle) + QLatin1Char('\n') + text.mid(middle);
    // Here the line break replaces the space, hence the + 1.
    return text.left(cut) + QLatin1Char('\n') + text.mid(cut + 1);
}

// What the cell of `language` written in `encoding` reads as in another encoding, where a pair
// above names one and that reading is plausible text.
std::optional<QString> leftOutReading(const QString& language, const QString& encoding, const QByteArray& bytes,
                                      const QString& before, const QString& after) {
    // An empty result is the usual case, since kLeftOut names few pairs; the cell then has no such
    // reading, and other text counts as wrong.
    const auto readings = MatrixCoding::leftOutReadings(kLeftOut, language, QString(), encoding, bytes);
    if (readings.empty()) return std::nullopt;
    // The text around is put back as it is, because only the pasted bytes are in doubt; for a
    // whole file both sides are empty. A cell has room for one reading, so the first is taken.
    return before + readings.front() + after;
}

QString kindName(Kind kind) {
    // No default label, so a compiler that warns about unhandled enumerators points here when Kind
    // gains one. The names are also the groups tally() counts under.
    switch (kind) {
    case Kind::file: return QStringLiteral("file");
    case Kind::word: return QStringLiteral("word");
    case Kind::line: return QStringLiteral("line");
    case Kind::lines: return QStringLiteral("lines");
    }
    return {};
}

}  // namespace

QString Cell::name() const {
    // Gives for example “Romanian heading in windows-1254 file”, or with a host “Romanian heading
    // in windows-1254 word in English”.
    QString name = language + QLatin1Char(' ') + form + QStringLiteral(" in ") + encoding + QLatin1Char(' ') + kindName(kind);
    if (!host.isEmpty()) name += QStringLiteral(" in ") + host;
    return name;
}

// Each form and encoding gives one whole file and up to three pasted cells a host: at most 1 + 3 ×
// 3 = 10 cells, 7 for English and Hebrew with their two hosts, and 1 for an encoding with a mark.
std::vector<Cell> cells() {
    std::vector<Cell> cells;
    for (const Sentence& sentence : kSentences) {
        const QString language = QString::fromUtf8(sentence.language);
        const QString heading = QString::fromUtf8(sentence.heading);
        const QString paragraph = QString::fromUtf8(sentence.paragraph);
        // The third element is the form not being tested, used as the surrounding text in a host
        // that has none of its own.
        for (const auto& [form, text, other] : {std::tuple(QStringLiteral("heading"), heading, paragraph),
                                                 std::tuple(QStringLiteral("paragraph"), paragraph, heading)}) {
            // A fresh copy for each form, so the host added below does not stay on for the next
            // sentence.
            std::vector<Host> hosts(std::begin(kHosts), std::end(kHosts));
            // A script in the sentence's own language around it.
            if (std::none_of(hosts.begin(), hosts.end(), [&](const Host& h) { return language == QString::fromUtf8(h.language); }))
                hosts.push_back({sentence.language, nullptr, nullptr});
            for (const char* const name : MatrixCoding::kEncodings) {
                const QString encoding = QString::fromLatin1(name);
                // The whole text has to be writable before any part is pasted: an encoding that
                // could write a single word of it still gets no word cell.
                const auto bytes = encode(text, encoding);
                if (!bytes) continue;
                // For a whole file exact and repaired are the same text. The values are matched to
                // Cell by position, and several neighbours are QStrings, so a swapped pair would
                // still compile.
                cells.push_back({language, form, encoding, Kind::file, QString(), *bytes, text, text,
                                 leftOutReading(language, encoding, *bytes, QString(), QString())});
                if (encoding.endsWith(u"+mark")) continue;  // a mark stands at the start of a file only
                // Chosen anew for each encoding, because the count of high bytes behind the choice
                // depends on it.
                const QString word = wordOf(text, encoding);
                const QString lines = linesOf(text);
                for (const Host& host : hosts) {
                    const QString before = host.before ? QString::fromUtf8(host.before) : other;
                    const QString after = host.after ? QString::fromUtf8(host.after) : other;
                    for (const auto& [kind, pasted] : {std::pair(Kind::word, word), std::pair(Kind::line, text), std::pair(Kind::lines, lines)}) {
                        // Encoded apart from the host, as the finished file holds two encodings at
                        // once: UTF-8 around, the sentence's own inside.
                        const auto pastedBytes = encode(pasted, encoding);
                        if (pasted.isEmpty() || !pastedBytes) continue;
                        // A word sits in running text between spaces, while a line or lines stand
                        // on lines of their own.
                        const QString separator = kind == Kind::word ? QStringLiteral(" ") : QStringLiteral("\n");
                        const QString beforeText = before + separator;
                        const QString afterText = separator + after + QLatin1Char('\n');
                        // Bytes, exact, repaired and left-out reading are all put together from
                        // the same before and after; a change to one side has to reach all four,
                        // or right readings would be judged wrong. Only the pasted bytes go
                        // through repairedPaste().
                        cells.push_back({language, form, encoding, kind, QString::fromUtf8(host.language),
                                         beforeText.toUtf8() + *pastedBytes + afterText.toUtf8(), beforeText + pasted + afterText,
                                         beforeText + MatrixCoding::repairedPaste(*pastedBytes) + afterText,
                                         leftOutReading(language, encoding, *pastedBytes, beforeText, afterText)});
                    }
                }
            }
        }
    }
    return cells;
}

Outcome judge(const Cell& cell, const std::optional<QString>& decoded) {
    // A refusal is an outcome of its own and does not add to the wrong readings.
    if (!decoded) return Outcome::refused;
    // Has to come before the repaired check: where repaired equals exact, as in whole files, a
    // perfect reading would otherwise count as repaired.
    if (*decoded == cell.exact) return Outcome::exact;
    // cell.repaired has marks for the pasted bytes only; the second comparison puts the bytes of
    // the complete file, host included, through repairedPaste(). For a whole file it alone can
    // lead to this outcome.
    if (*decoded == cell.repaired || *decoded == MatrixCoding::repairedPaste(cell.bytes)) return Outcome::repaired;
    if (cell.leftOut && *decoded == *cell.leftOut) return Outcome::leftOut;
    return Outcome::wrong;
}

Tally tally(const std::vector<Cell>& cells, const std::function<std::optional<QString>(const QByteArray&)>& decode) {
    Tally tally;
    for (const Cell& cell : cells) {
        // The decoder runs once a cell and sees nothing but the bytes, neither the language nor
        // the encoding.
        const auto decoded = decode(cell.bytes);
        const Outcome outcome = judge(cell, decoded);
        tally.add(kindName(cell.kind), outcome);
        // Dereferencing is sound here: judge() answers refused for an empty result, so a wrong
        // outcome always comes with text.
        if (outcome == Outcome::wrong) tally.wrong.push_back(cell.name() + QStringLiteral(" reads as: ") + *decoded);
    }
    return tally;
}

}  // namespace EncodingMatrix
