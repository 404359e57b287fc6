#include "WordListMatrix.h"

#include "SeededRandom.h"

#include <QSet>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ulocdata.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <map>
#include <memory>

namespace WordListMatrix {

using MatrixCoding::Outcome;
using WordLists::WordList;

// Romanian in the Turkish code pages, whose ş Windows-1257 and ISO 8859-13 read as Latvian ž.
const std::vector<MatrixCoding::LeftOut> kLeftOut = {
    {"ro", "windows-1254", "ISO-8859-13"},
    {"ro", "ISO-8859-9", "ISO-8859-13"},
};

namespace {

// Sentences of each language written in every encoding, as whole files and pasted; headings as
// whole files.
constexpr int kSentencesPerLanguage = 6;
constexpr int kHeadingsPerLanguage = 2;
// A long text holds more characters beyond ASCII than uchardet weighs alone; a language that
// writes too few of them in this many characters has none.
constexpr int kLongBeyondAscii = 1025;
constexpr int kLongMostCharacters = 40000;

// The encodings of the hand-written matrix, Mac Roman, and UTF-32: every encoding plain-text
// import reads.
std::vector<QString> encodings() {
    std::vector<QString> names;
    for (const char* name : MatrixCoding::kEncodings) names.push_back(QString::fromLatin1(name));
    for (const char* name : {"macintosh", "UTF-32LE", "UTF-32BE", "UTF-32LE+mark", "UTF-32BE+mark"}) names.push_back(QString::fromLatin1(name));
    return names;
}

QString fromUnicodeString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicodeString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString normalized(const QString& text, bool decomposed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = decomposed ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    return fromUnicodeString(normalizer->normalize(toUnicodeString(text), status));
}

// The text decomposed, then each letter composed with its marks as far as `encoding` writes the
// composed letter: Vietnamese as Windows-1258 writes it, ấ as â and a combining acute.
QString composedFor(const QString& text, const QString& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::u32string out;
    std::u32string pending;
    char32_t base = 0;
    const auto flush = [&] {
        if (base) out += base;
        out += pending;
        pending.clear();
    };
    for (const char32_t c : normalized(text, true).toStdU32String()) {
        if (u_getCombiningClass(UChar32(c)) == 0) {
            flush();
            base = c;
            continue;
        }
        if (base && pending.empty()) {
            const UChar32 composed = nfc->composePair(UChar32(base), UChar32(c));
            if (composed >= 0 && MatrixCoding::encode(QString::fromUcs4(reinterpret_cast<const char32_t*>(&composed), 1), encoding)) {
                base = char32_t(composed);
                continue;
            }
        }
        pending += c;
    }
    flush();
    return QString::fromStdU32String(out);
}

bool holdsHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

// A text as it is written in an encoding.
struct Written {
    QString form;
    QString text;
    QByteArray bytes;
};

// `nfc` in `encoding`: precomposed; decomposed where that differs (Hangul aside, whose jamo no
// file of Korean holds); composed as far as the code page composes where it writes neither.
std::vector<Written> forms(const QString& nfc, const QString& encoding) {
    std::vector<Written> written;
    if (const auto bytes = MatrixCoding::encode(nfc, encoding)) written.push_back({QStringLiteral("NFC"), nfc, *bytes});
    if (holdsHangul(nfc)) return written;
    const QString nfd = normalized(nfc, true);
    if (nfd == nfc) return written;
    if (const auto bytes = MatrixCoding::encode(nfd, encoding)) written.push_back({QStringLiteral("NFD"), nfd, *bytes});
    if (written.empty()) {
        const QString composed = composedFor(nfc, encoding);
        if (composed != nfd) {
            if (const auto bytes = MatrixCoding::encode(composed, encoding)) written.push_back({QStringLiteral("composed"), composed, *bytes});
        }
    }
    return written;
}

// `text` written in `form` in `encoding`, where it writes it.
std::optional<Written> inForm(const QString& nfc, const QString& form, const QString& encoding) {
    const QString text = form == u"NFD" ? normalized(nfc, true) : form == u"composed" ? composedFor(nfc, encoding) : nfc;
    const auto bytes = MatrixCoding::encode(text, encoding);
    if (!bytes) return std::nullopt;
    return Written{form, text, *bytes};
}

bool beyondAscii(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) >= 0x80; });
}

// The punctuation of a language as ICU's locale data has it: its quotation marks, and of its
// punctuation exemplars the commas, full stops, dashes and ellipsis; the words of a script
// written without spaces are run together (Tibetan syllables by a tsheg), Thai and Lao parting
// their phrases by a space.
struct Punctuation {
    QString quoteStart = QStringLiteral("“"), quoteEnd = QStringLiteral("”");
    QString innerStart = QStringLiteral("‘"), innerEnd = QStringLiteral("’");
    std::vector<QString> commas, fullStops, dashes, ellipses;
    QString wordSeparator = QStringLiteral(" ");
    QString phraseSeparator;  // after a comma
    QString sentenceSeparator = QStringLiteral(" ");
    bool spaced = true;
};

struct LocaleDataCloser {
    void operator()(ULocaleData* data) const { ulocdata_close(data); }
};

Punctuation punctuationOf(const WordList& list) {
    Punctuation p;
    const QString ws = list.writingSystem;
    if (ws == u"Hans" || ws == u"Hant" || ws == u"Jpan" || ws == u"Thai" || ws == u"Laoo" || ws == u"Tibt") {
        p.spaced = false;
        p.wordSeparator = ws == u"Tibt" ? QStringLiteral("\u0F0B") : QString();
        p.sentenceSeparator = ws == u"Thai" || ws == u"Laoo" ? QStringLiteral(" ") : QString();
    }
    p.phraseSeparator = p.spaced ? QStringLiteral(" ") : QString();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<ULocaleData, LocaleDataCloser> data(ulocdata_open(list.locale.toLatin1().constData(), &status));
    if (U_FAILURE(status)) return p;
    const auto delimiter = [&](ULocaleDataDelimiterType type, QString& into) {
        UChar buffer[8];
        UErrorCode s = U_ZERO_ERROR;
        const int32_t length = ulocdata_getDelimiter(data.get(), type, buffer, 8, &s);
        if (U_SUCCESS(s) && length > 0) into = QString(reinterpret_cast<const QChar*>(buffer), length);
    };
    delimiter(ULOCDATA_QUOTATION_START, p.quoteStart);
    delimiter(ULOCDATA_QUOTATION_END, p.quoteEnd);
    delimiter(ULOCDATA_ALT_QUOTATION_START, p.innerStart);
    delimiter(ULOCDATA_ALT_QUOTATION_END, p.innerEnd);

    status = U_ZERO_ERROR;
    USet* set = ulocdata_getExemplarSet(data.get(), nullptr, 0, ULOCDATA_ES_PUNCTUATION, &status);
    if (U_SUCCESS(status)) {
        std::vector<QString> asciiCommas, asciiStops;
        for (icu::UnicodeSetIterator it(*icu::UnicodeSet::fromUSet(set)); it.next();) {
            if (it.isString()) continue;
            const UChar32 c = it.getCodepoint();
            char name[128];
            UErrorCode s = U_ZERO_ERROR;
            u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &s);
            const QByteArray n(name);
            if (n.contains("SMALL") || n.contains("PRESENTATION") || n.contains("HALFWIDTH") || n.contains("REVERSED") ||
                n.contains("QUOTATION") || n.contains("DOUBLE") || n.contains("TURNED") || n.contains("INVERTED")) {
                continue;
            }
            // Ideographic and full-width punctuation goes with text that does not space its words.
            const UBlockCode block = ublock_getCode(c);
            if (p.spaced && (block == UBLOCK_CJK_SYMBOLS_AND_PUNCTUATION || block == UBLOCK_HALFWIDTH_AND_FULLWIDTH_FORMS)) continue;
            const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
            if (n.endsWith("COMMA")) (c < 0x80 ? asciiCommas : p.commas).push_back(character);
            else if (n.endsWith("FULL STOP") || n.endsWith(" DANDA") || n.endsWith("MARK SHAD")) (c < 0x80 ? asciiStops : p.fullStops).push_back(character);
            else if (n == "EN DASH" || n == "EM DASH") p.dashes.push_back(character);
            else if (n == "HORIZONTAL ELLIPSIS") p.ellipses.push_back(character);
        }
        if (p.commas.empty()) p.commas = asciiCommas;
        if (p.fullStops.empty()) p.fullStops = asciiStops;
        uset_close(set);
    }
    if (p.commas.empty()) p.commas = {QStringLiteral(",")};
    if (p.fullStops.empty()) p.fullStops = {QStringLiteral(".")};
    if (p.dashes.empty()) p.dashes = {QStringLiteral("-")};
    if (p.ellipses.empty()) p.ellipses = {QStringLiteral("...")};
    return p;
}

// Draws the text of one language.
class Writer {
public:
    Writer(const WordList& list, const std::vector<QString>& asciiNames)
        : m_list(list), m_punctuation(punctuationOf(list)), m_asciiNames(asciiNames) {}

    const WordList& list() const { return m_list; }
    const Punctuation& punctuation() const { return m_punctuation; }

    QString word(SeededRandom& random) const { return normalized(random.pick(m_list.words), false); }

    // The first letter in capitals as the language writes it: Dutch ij as IJ, Turkish i as İ.
    QString capitalised(const QString& word) const {
        icu::UnicodeString text = toUnicodeString(word);
        text.toTitle(nullptr, icu::Locale(m_list.locale.toLatin1().constData()), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE);
        return normalized(fromUnicodeString(text), false);
    }

    // 2 to 12 words, the first capitalised, sometimes a number or an ASCII name among them, a
    // run quoted, commas and dashes between them, a full stop or an ellipsis after.
    QString sentence(SeededRandom& random) const {
        const int count = random.between(2, 12);
        std::vector<QString> tokens;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && random.chance(6)) tokens.push_back(QString::number(random.between(1, 2030)));
            else if (i > 0 && !m_asciiNames.empty() && random.chance(5)) tokens.push_back(random.pick(m_asciiNames));
            else tokens.push_back(word(random));
        }
        tokens.front() = capitalised(tokens.front());
        if (random.chance(25)) {
            const int first = random.between(0, count - 1);
            const int last = std::min(count - 1, first + random.between(0, 2));
            const bool inner = random.chance(20);
            tokens[first].prepend(inner ? m_punctuation.innerStart : m_punctuation.quoteStart);
            tokens[last].append(inner ? m_punctuation.innerEnd : m_punctuation.quoteEnd);
        }
        QString text = tokens.front();
        for (int i = 1; i < count; ++i) {
            if (random.chance(12)) text += random.pick(m_punctuation.commas) + m_punctuation.phraseSeparator;
            else if (random.chance(5)) text += m_punctuation.spaced ? u' ' + random.pick(m_punctuation.dashes) + u' ' : random.pick(m_punctuation.dashes);
            else text += m_punctuation.wordSeparator;
            text += tokens[i];
        }
        return text + (random.chance(85) ? random.pick(m_punctuation.fullStops) : random.pick(m_punctuation.ellipses));
    }

    // 2 to 4 words, the first capitalised, no full stop.
    QString heading(SeededRandom& random) const {
        QString text = capitalised(word(random));
        for (int i = random.between(2, 4); i > 1; --i) text += m_punctuation.wordSeparator + word(random);
        return text;
    }

    // Words of the host's text around a pasted word, no capital, no stop.
    QString words(SeededRandom& random, int count) const {
        QStringList list;
        for (int i = 0; i < count; ++i) list << word(random);
        return list.join(m_punctuation.wordSeparator);
    }

private:
    const WordList& m_list;
    Punctuation m_punctuation;
    const std::vector<QString>& m_asciiNames;
};

// A language's sentences in one order for every encoding: the whole files, the long texts.
class Pool {
public:
    Pool(const Writer& writer, std::uint64_t seed) : m_writer(writer), m_random(SeededRandom::seedFor(seed, writer.list().language)) {}
    const QString& at(std::size_t i) {
        while (m_sentences.size() <= i) m_sentences.push_back(m_writer.sentence(m_random));
        return m_sentences[i];
    }

private:
    const Writer& m_writer;
    SeededRandom m_random;
    std::vector<QString> m_sentences;
};

class Generator {
public:
    Generator(const std::vector<WordList>& lists, std::uint64_t seed) : m_seed(seed), m_random(seed), m_encodings(encodings()) {
        for (const WordList& list : lists) {
            if (list.language == u"en") {
                for (const QString& word : list.words) {
                    if (word.front().isUpper() && std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) m_asciiNames.push_back(word);
                }
            }
        }
        for (const WordList& list : lists) m_writers.push_back(std::make_unique<Writer>(list, m_asciiNames));
        for (const auto& writer : m_writers) m_pools.push_back(std::make_unique<Pool>(*writer, seed));
        for (std::size_t i = 0; i < m_writers.size(); ++i) {
            const QString& ws = m_writers[i]->list().writingSystem;
            if (!m_hostsBySystem.count(ws)) m_systems.push_back(ws);
            m_hostsBySystem[ws].push_back(i);
        }
        std::sort(m_systems.begin(), m_systems.end());
        for (const QString& name : m_encodings) {
            if (!MatrixCoding::isUnicode(name)) m_codePages.push_back(name);
        }
    }

    std::vector<Cell> cells() {
        for (std::size_t l = 0; l < m_writers.size(); ++l) {
            const Writer& writer = *m_writers[l];
            QSet<QByteArray> files, headings;
            QSet<QString> composing;  // the encodings that write the language composed as far as they compose
            for (int s = 0; s < kSentencesPerLanguage; ++s) {
                const QString sentence = normalized(m_pools[l]->at(std::size_t(s)), false);
                for (const QString& encoding : m_encodings) {
                    for (const Written& written : forms(sentence, encoding)) {
                        if (written.form == u"composed") composing.insert(encoding);
                        if (files.contains(written.bytes)) continue;
                        files.insert(written.bytes);
                        Cell& cell = start(QStringLiteral("file"), writer, written.form, encoding, nullptr);
                        addFile(cell, written, encoding);
                        if (!MatrixCoding::isUnicode(encoding)) pastes(l, written, encoding);
                    }
                }
            }
            SeededRandom headingRandom(SeededRandom::seedFor(m_seed, writer.list().language + QStringLiteral(" headings")));
            for (int h = 0; h < kHeadingsPerLanguage; ++h) {
                const QString heading = writer.heading(headingRandom);
                for (const QString& encoding : m_encodings) {
                    for (const Written& written : forms(heading, encoding)) {
                        if (headings.contains(written.bytes)) continue;
                        headings.insert(written.bytes);
                        addFile(start(QStringLiteral("heading"), writer, written.form, encoding, nullptr), written, encoding);
                    }
                }
            }
            longTexts(l, composing);
        }
        for (std::size_t i = 0; i < m_cells.size(); ++i) m_cells[i].index = int(i);
        return std::move(m_cells);
    }

private:
    Cell& start(const QString& kind, const Writer& writer, const QString& form, const QString& encoding, const Writer* host) {
        Cell cell;
        cell.kind = kind;
        cell.language = writer.list().language;
        cell.writingSystem = writer.list().writingSystem;
        cell.form = form;
        cell.encoding = encoding;
        if (host) cell.host = host->list().language;
        m_cells.push_back(std::move(cell));
        return m_cells.back();
    }

    static void addFile(Cell& cell, const Written& written, const QString& encoding) {
        cell.segments.push_back({Segment::Role::file, written.text, written.bytes,
                                 MatrixCoding::leftOutReadings(kLeftOut, cell.language, cell.writingSystem, encoding, written.bytes)});
    }

    static void addHost(Cell& cell, const QString& text) {
        if (text.isEmpty()) return;
        if (!cell.segments.empty() && cell.segments.back().role == Segment::Role::host) {
            cell.segments.back().text += text;
            cell.segments.back().bytes += text.toUtf8();
            return;
        }
        cell.segments.push_back({Segment::Role::host, text, text.toUtf8(), {}});
    }

    static void addPaste(Cell& cell, const Written& written, const WordList& list, const QString& encoding) {
        cell.segments.push_back({Segment::Role::paste, written.text, written.bytes,
                                 MatrixCoding::leftOutReadings(kLeftOut, list.language, list.writingSystem, encoding, written.bytes)});
    }

    // The script a paste goes into: its writing system the next in turn, its language drawn from
    // those of that system other than the pasted one's.
    const Writer& host(std::size_t pasted) {
        for (std::size_t tried = 0; tried < m_systems.size(); ++tried) {
            const std::vector<std::size_t>& candidates = m_hostsBySystem[m_systems[m_nextSystem++ % m_systems.size()]];
            std::vector<std::size_t> others;
            std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(others), [&](std::size_t i) { return i != pasted; });
            if (!others.empty()) return *m_writers[m_random.pick(others)];
        }
        return *m_writers[pasted];
    }

    // A word of the language in `form` and `encoding` with a byte beyond ASCII, where one of a
    // few drawn is.
    std::optional<Written> pastedWord(const Writer& writer, const QString& form, const QString& encoding) {
        for (int attempt = 0; attempt < 12; ++attempt) {
            const auto written = inForm(writer.word(m_random), form, encoding);
            if (written && beyondAscii(written->bytes)) return written;
        }
        return std::nullopt;
    }

    QString hostLines(const Writer& host, int count) {
        QString text;
        for (int i = 0; i < count; ++i) text += normalized(host.sentence(m_random), false) + u'\n';
        return text;
    }

    void pastes(std::size_t l, const Written& sentence, const QString& encoding) {
        const Writer& writer = *m_writers[l];
        const WordList& list = writer.list();
        {  // a word inside a line of the script
            const Writer& h = host(l);
            if (const auto word = pastedWord(writer, sentence.form, encoding)) {
                Cell& cell = start(QStringLiteral("word"), writer, sentence.form, encoding, &h);
                addHost(cell, hostLines(h, m_random.between(0, 1)) + h.capitalised(h.words(m_random, m_random.between(1, 4))) + u' ');
                addPaste(cell, *word, list, encoding);
                addHost(cell, u' ' + h.words(m_random, m_random.between(1, 4)) + h.punctuation().fullStops.front() + u'\n');
            }
        }
        {  // the sentence as a line between lines of the script
            const Writer& h = host(l);
            Cell& cell = start(QStringLiteral("line"), writer, sentence.form, encoding, &h);
            addHost(cell, hostLines(h, m_random.between(1, 2)));
            addPaste(cell, sentence, list, encoding);
            addHost(cell, u'\n' + hostLines(h, 1));
        }
        {  // several lines: the sentence and the next ones the encoding writes
            const Writer& h = host(l);
            Written lines = sentence;
            const int more = m_random.between(1, 3);
            for (int added = 0, attempt = 0; added < more && attempt < 12; ++attempt) {
                const auto next = inForm(normalized(writer.sentence(m_random), false), sentence.form, encoding);
                if (!next) continue;
                lines.text += u'\n' + next->text;
                lines.bytes += '\n' + next->bytes;
                ++added;
            }
            Cell& cell = start(QStringLiteral("lines"), writer, sentence.form, encoding, &h);
            addHost(cell, hostLines(h, 1));
            addPaste(cell, lines, list, encoding);
            addHost(cell, u'\n' + hostLines(h, 1));
        }
        glued(l, sentence.form, encoding);
        quoted(l, sentence.form, encoding);
        twoPastes(l, sentence, encoding);
    }

    // A word pasted right before or after a word of the script, or a word of the script with a
    // pasted "’s" after it, or a pasted word with the script's "’s".
    void glued(std::size_t l, const QString& form, const QString& encoding) {
        const Writer& writer = *m_writers[l];
        const Writer& h = host(l);
        const QString hostWord = h.word(m_random);
        const auto apostrophe = inForm(QStringLiteral("\u2019s"), QStringLiteral("NFC"), encoding);
        const int shape = m_random.between(0, 3);
        std::optional<Written> pasted = shape == 2 && apostrophe ? apostrophe : pastedWord(writer, form, encoding);
        if (!pasted) return;
        Cell& cell = start(QStringLiteral("glued"), writer, form, encoding, &h);
        addHost(cell, hostLines(h, m_random.between(0, 1)) + h.capitalised(h.words(m_random, m_random.between(1, 3))) + u' ');
        if (shape == 0 || shape == 2) addHost(cell, hostWord);
        addPaste(cell, *pasted, writer.list(), encoding);
        if (shape == 1) addHost(cell, hostWord);
        if (shape == 3) addHost(cell, QStringLiteral("\u2019s"));
        addHost(cell, u' ' + h.words(m_random, m_random.between(1, 3)) + h.punctuation().fullStops.front() + u'\n');
    }

    // Pasted words inside the script's quotation marks, or the pasted language's quotation
    // marks (where the code page writes them) around a word of the script.
    void quoted(std::size_t l, const QString& form, const QString& encoding) {
        const Writer& writer = *m_writers[l];
        const Writer& h = host(l);
        const Punctuation& marks = writer.punctuation();
        const auto open = inForm(marks.quoteStart, QStringLiteral("NFC"), encoding);
        const auto close = inForm(marks.quoteEnd, QStringLiteral("NFC"), encoding);
        const bool pastedMarks = m_random.chance(30) && open && close && beyondAscii(open->bytes + close->bytes);
        std::optional<Written> pasted;
        if (!pastedMarks) {
            for (int attempt = 0; attempt < 12 && !pasted; ++attempt) {
                const auto candidate = inForm(writer.words(m_random, m_random.between(1, 3)), form, encoding);
                if (candidate && beyondAscii(candidate->bytes)) pasted = candidate;
            }
            if (!pasted) return;
        }
        Cell& cell = start(QStringLiteral("quoted"), writer, form, encoding, &h);
        addHost(cell, hostLines(h, m_random.between(0, 1)) + h.capitalised(h.words(m_random, m_random.between(1, 3))) + u' ');
        if (pastedMarks) {
            addPaste(cell, *open, writer.list(), encoding);
            addHost(cell, h.words(m_random, m_random.between(1, 2)));
            addPaste(cell, *close, writer.list(), encoding);
        } else {
            addHost(cell, h.punctuation().quoteStart);
            addPaste(cell, *pasted, writer.list(), encoding);
            addHost(cell, h.punctuation().quoteEnd);
        }
        addHost(cell, u' ' + h.words(m_random, m_random.between(1, 3)) + h.punctuation().fullStops.front() + u'\n');
    }

    // The sentence and a line of another language in another code page, each between lines of
    // the script.
    void twoPastes(std::size_t l, const Written& sentence, const QString& encoding) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::size_t other = m_random.below(m_writers.size());
            const QString& otherEncoding = m_random.pick(m_codePages);
            if (other == l || otherEncoding == encoding) continue;
            const Writer& otherWriter = *m_writers[other];
            const auto second = inForm(normalized(otherWriter.sentence(m_random), false), QStringLiteral("NFC"), otherEncoding);
            if (!second || !beyondAscii(second->bytes) || MatrixCoding::encode(second->text, encoding) == second->bytes) continue;
            const Writer& h = host(l);
            Cell& cell = start(QStringLiteral("twoPastes"), *m_writers[l], sentence.form, encoding + u'+' + otherEncoding, &h);
            addHost(cell, hostLines(h, 1));
            addPaste(cell, sentence, m_writers[l]->list(), encoding);
            addHost(cell, u'\n' + hostLines(h, m_random.between(1, 2)));
            addPaste(cell, *second, otherWriter.list(), otherEncoding);
            addHost(cell, u'\n' + hostLines(h, 1));
            return;
        }
    }

    // For each encoding, the language's sentences it writes, in paragraphs of up to four lines,
    // until they hold more characters beyond ASCII than uchardet weighs alone.
    void longTexts(std::size_t l, const QSet<QString>& composing) {
        const Writer& writer = *m_writers[l];
        QSet<QByteArray> seen;
        for (const QString& encoding : m_encodings) {
            Written text{QStringLiteral("NFC"), QString(), QByteArray()};
            qsizetype beyond = 0;
            int lines = 0;
            int missed = 0;  // sentences in a row the encoding does not write
            for (std::size_t s = kSentencesPerLanguage; beyond < kLongBeyondAscii && text.text.size() < kLongMostCharacters && missed < 40; ++s) {
                const QString sentence = normalized(m_pools[l]->at(s), false);
                auto written = inForm(sentence, QStringLiteral("NFC"), encoding);
                if (!written && composing.contains(encoding)) written = inForm(sentence, QStringLiteral("composed"), encoding);
                if (!written) {
                    ++missed;
                    continue;
                }
                missed = 0;
                if (written->form != u"NFC") text.form = written->form;
                if (lines > 0) text.text += lines % 4 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
                text.text += written->text;
                beyond += std::count_if(written->text.begin(), written->text.end(), [](QChar c) { return c.unicode() >= 0x80; });
                ++lines;
            }
            if (beyond < kLongBeyondAscii) continue;
            text.bytes = MatrixCoding::encode(text.text, encoding).value_or(QByteArray());
            if (text.bytes.isEmpty() || seen.contains(text.bytes)) continue;
            seen.insert(text.bytes);
            addFile(start(QStringLiteral("long"), writer, text.form, encoding, nullptr), text, encoding);
        }
    }

    std::uint64_t m_seed;
    SeededRandom m_random;
    std::vector<QString> m_encodings;
    std::vector<QString> m_codePages;
    std::vector<QString> m_asciiNames;
    std::vector<std::unique_ptr<Writer>> m_writers;
    std::vector<std::unique_ptr<Pool>> m_pools;
    std::map<QString, std::vector<std::size_t>> m_hostsBySystem;
    std::vector<QString> m_systems;
    std::size_t m_nextSystem = 0;
    std::vector<Cell> m_cells;
};

}  // namespace

QByteArray Cell::bytes() const {
    QByteArray bytes;
    for (const Segment& segment : segments) bytes += segment.bytes;
    return bytes;
}

QString Cell::exact() const {
    QString text;
    for (const Segment& segment : segments) text += segment.text;
    return text;
}

QString Cell::name() const {
    QString name = kind + u' ' + language + u' ' + form + u' ' + encoding;
    if (!host.isEmpty()) name += QStringLiteral(" in ") + host;
    return name;
}

std::vector<Cell> cells(const std::vector<WordList>& lists, std::uint64_t seed) {
    if (lists.empty()) return {};
    return Generator(lists, seed).cells();
}

namespace {

// The best reading of segments [i, end) that `decoded` holds from `at` on: exact, repaired
// (a paste lost), left out (a pair of kLeftOut), or none.
std::optional<Outcome> match(const Cell& cell, const QString& decoded, std::size_t i, qsizetype at) {
    if (i == cell.segments.size()) return at == decoded.size() ? std::optional(Outcome::exact) : std::nullopt;
    const Segment& segment = cell.segments[i];
    std::vector<std::pair<QString, Outcome>> readings = {{segment.text, Outcome::exact}};
    if (segment.role == Segment::Role::paste) readings.emplace_back(MatrixCoding::repairedPaste(segment.bytes), Outcome::repaired);
    for (const QString& reading : segment.leftOut) readings.emplace_back(reading, Outcome::leftOut);
    std::optional<Outcome> best;
    for (const auto& [reading, outcome] : readings) {
        if (QStringView(decoded).mid(at, reading.size()) != reading) continue;
        const auto rest = match(cell, decoded, i + 1, at + reading.size());
        if (!rest) continue;
        const Outcome worse = std::max(outcome, *rest);
        if (!best || worse < *best) best = worse;
    }
    return best;
}

// UTF-16 without a mark whose every other byte is the same control byte: no UTF-8 file.
bool plainlyUtf16(const QByteArray& bytes) {
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return false;
    for (int parity = 0; parity < 2; ++parity) {
        const char control = bytes[parity];
        if (uchar(control) >= 0x20) continue;
        bool same = true;
        for (qsizetype i = parity; i < bytes.size() && same; i += 2) same = bytes[i] == control;
        if (same) return true;
    }
    return false;
}

}  // namespace

Outcome judge(const Cell& cell, const std::optional<QString>& decoded) {
    if (!decoded) return Outcome::refused;
    if (const auto outcome = match(cell, *decoded, 0, 0)) return *outcome;
    const QByteArray bytes = cell.bytes();
    if (*decoded == MatrixCoding::repairedPaste(bytes)) return Outcome::repaired;
    if (!bytes.contains('\0') && !plainlyUtf16(bytes)) {
        if (const auto utf8 = MatrixCoding::decodeStrictly(bytes, "UTF-8"); utf8 && *utf8 == *decoded) return Outcome::leftOutAsUtf8;
    }
    return Outcome::wrong;
}

}  // namespace WordListMatrix
