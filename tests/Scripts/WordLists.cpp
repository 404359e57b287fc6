/*
 * Draws reproducible samples of real words from the dictionaries installed on the machine:
 * Hunspell's, MeCab's and jieba's. load reads the files of a source into one Entries buffer, and a
 * Sampler picks random lines from it, has them cut and decoded, and keeps distinct words written
 * in the wanted scripts. Hunspell dictionaries are first narrowed to one for a language and
 * writing system, and their encoding comes from the affix file beside them. A source draws from a
 * random generator of its own, seeded from the seed and a name. Sources that are absent or give no
 * word add no list, so the result may be empty.
 */
#include "WordLists.h"

#include "MatrixCoding.h"
#include "SeededRandom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace WordLists {
namespace {

// A folder or file missing here is no error: load goes on without that source.
constexpr char kHunspellFolder[] = "/usr/share/hunspell";
constexpr char kMecabFolder[] = "/usr/share/mecab/dic/ipadic";
constexpr char kJiebaDictionary[] = "/usr/lib/python3/dist-packages/jieba/dict.txt";

// The lines of word-list files, to draw entries from without converting them all.
struct Entries {
    // The files joined end to end; starts holds the offset in it of each line that counts as an
    // entry, in ascending order, so header lines have none.
    QByteArray text;
    std::vector<qsizetype> starts;

    QByteArrayView line(std::size_t i) const {
        const qsizetype start = starts[i];
        const qsizetype next = i + 1 < starts.size() ? starts[i + 1] : text.size();
        QByteArrayView view(text.constData() + start, next - start);
        while (!view.isEmpty() && (view.back() == '\n' || view.back() == '\r')) view.chop(1);
        return view;
    }
};

// Skips headerLines lines at the top of each file, and passes over a file that does not open.
// "2\nab\ncd\n" with one header line gives the starts 2 and 5.
Entries entriesOf(const QStringList& paths, int headerLines) {
    Entries entries;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray text = file.readAll();
        if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
        // Gives the end of the text where no newline is left, so the loops below end, and a file
        // shorter than its header yields no entries.
        const auto nextLine = [&](qsizetype at) {
            const qsizetype end = text.indexOf('\n', at);
            return end < 0 ? text.size() : end + 1;
        };
        qsizetype at = 0;
        for (int skipped = 0; skipped < headerLines; ++skipped) at = nextLine(at);
        // Taken before the file is appended, to turn positions in this file into positions in the
        // joined text.
        const qsizetype offset = entries.text.size();
        for (; at < text.size(); at = nextLine(at)) entries.starts.push_back(offset + at);
        entries.text += text;
        // Ends a last line that has no newline before another file is joined to it. It makes no
        // entry, as the starts are already listed.
        if (!entries.text.endsWith('\n')) entries.text += '\n';
    }
    return entries;
}

// scriptsOf uses this twice: to refuse a word that begins or ends with one of these, and to pass
// over them inside it.
bool isAsciiPunctuationOfWords(char32_t c) { return c == U'\'' || c == U'-'; }

// The scripts of the letters of `word`, common and inherited ones aside; none where the word
// holds a character no word of a dictionary holds: a digit, a symbol, white space, punctuation
// other than an apostrophe or a hyphen inside it.
std::optional<std::vector<UScriptCode>> scriptsOf(const QString& word) {
    // Holds a script for each letter, repeats included, so that Sampler can count letters:
    // "Straße" gives Latin six times.
    std::vector<UScriptCode> scripts;
    // Whole code points, since a letter beyond the basic plane takes two UTF-16 units that have no
    // script of their own.
    const std::u32string points = word.toStdU32String();
    if (points.empty() || isAsciiPunctuationOfWords(points.front()) || isAsciiPunctuationOfWords(points.back())) return std::nullopt;
    for (const char32_t c : points) {
        // The typographic apostrophe and the zero-width joiner and non-joiner are neither letters
        // nor marks to ICU, so the test below would refuse words spelt with them.
        if (isAsciiPunctuationOfWords(c) || c == U'\u2019' || c == U'\u200C' || c == U'\u200D') continue;
        const auto category = u_charType(UChar32(c));
        const bool letter = category == U_UPPERCASE_LETTER || category == U_LOWERCASE_LETTER || category == U_TITLECASE_LETTER ||
                            category == U_MODIFIER_LETTER || category == U_OTHER_LETTER;
        const bool mark = category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK;
        if (!letter && !mark) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) scripts.push_back(script);
    }
    // A list that is returned is therefore never empty, which lets sample call front() on it.
    if (scripts.empty()) return std::nullopt;
    return scripts;
}

// Draws words from `entries` until `sampleSize` distinct ones whose letters are all of `scripts`
// (or, where none are given, of the script most letters of a first draw are in).
struct Sampler {
    // Entries and generator are held by reference and must outlive the sampler. Each draw advances
    // the generator, so a change in the number or order of draws changes the words that follow.
    const Entries& entries;
    std::function<std::optional<QString>(QByteArrayView)> wordOf;
    SeededRandom& random;

    // An empty scripts is filled with the script chosen here, for the caller to read afterwards;
    // one that is given stays as it is. keep, if set, is a last test on a word. Returns fewer than
    // sampleSize words where the entries run short, and none, with scripts untouched, where there
    // are no entries or no letters.
    std::vector<QString> sample(int sampleSize, std::vector<UScriptCode>& scripts, const std::function<bool(const QString&)>& keep = {}) {
        if (entries.starts.empty()) return {};
        if (scripts.empty()) {
            // Counts letters, not words, over 400 draws, so a few loanwords in another script do
            // not decide. On a tie the script with the lowest ICU code wins, as max_element
            // returns the first of equals in the ordered map.
            std::map<UScriptCode, int> letters;
            for (int i = 0; i < 400; ++i) {
                if (const auto word = wordOf(entries.line(random.below(entries.starts.size())))) {
                    if (const auto found = scriptsOf(*word)) {
                        for (const UScriptCode script : *found) ++letters[script];
                    }
                }
            }
            if (letters.empty()) return {};
            scripts = {std::max_element(letters.begin(), letters.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first};
        }
        std::vector<QString> words;
        QSet<QString> seen;
        // The cap on attempts ends the loop for a small or mostly unsuitable dictionary: 3,000
        // words allow 60,000 draws. Repeats and refused words use up attempts too.
        for (int attempt = 0; attempt < sampleSize * 20 && int(words.size()) < sampleSize; ++attempt) {
            const auto word = wordOf(entries.line(random.below(entries.starts.size())));
            if (!word || seen.contains(*word)) continue;
            const auto found = scriptsOf(*word);
            // One letter outside the wanted scripts refuses the whole word; a word that mixes
            // several wanted scripts passes, as Japanese needs.
            if (!found || std::any_of(found->begin(), found->end(), [&](UScriptCode s) { return std::find(scripts.begin(), scripts.end(), s) == scripts.end(); })) continue;
            // A letter alone is no word, save an ideograph.
            if (word->toStdU32String().size() < 2 && found->front() != USCRIPT_HAN) continue;
            if (keep && !keep(*word)) continue;
            seen.insert(*word);
            words.push_back(*word);
        }
        return words;
    }
};

// Makes a reader of a line's first field, up to the first `end`, or of the whole line where there
// is none. The encoding is captured by value, so the reader may outlive the argument.
std::function<std::optional<QString>(QByteArrayView)> fieldReader(char end, const QByteArray& encoding) {
    return [end, encoding](QByteArrayView line) -> std::optional<QString> {
        const qsizetype at = line.indexOf(end);
        return MatrixCoding::decodeStrictly(line.first(at < 0 ? line.size() : at).toByteArray(), encoding.constData());
    };
}

// Runs one of the ICU functions that share this signature, uloc_canonicalize or
// uloc_addLikelySubtags, and gives the name back unchanged if it fails.
QByteArray localeName(const QByteArray& name, int32_t (*transform)(const char*, char*, int32_t, UErrorCode*)) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = transform(name.constData(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status)) return name;
    // A result that just fills the buffer is only a warning in ICU, not a failure, and has no
    // terminator; hence the explicit length, held below the buffer's size.
    return QByteArray(buffer, std::min<int32_t>(length, sizeof buffer - 1));
}

// "sv_FI" gives "sv"; on failure the whole locale stands for the language.
QByteArray languageOf(const QByteArray& locale) {
    char buffer[ULOC_LANG_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLanguage(locale.constData(), buffer, sizeof buffer, &status);
    return U_FAILURE(status) ? locale : QByteArray(buffer, std::min<int32_t>(length, sizeof buffer - 1));
}

// Empty where the name carries no script, as in "sv_FI", so callers add the likely subtags first:
// "sv_Latn_FI" gives "Latn".
QByteArray scriptOf(const QByteArray& locale) {
    char buffer[ULOC_SCRIPT_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getScript(locale.constData(), buffer, sizeof buffer, &status);
    return U_FAILURE(status) ? QByteArray() : QByteArray(buffer, std::min<int32_t>(length, sizeof buffer - 1));
}

// One dictionary for each language and writing system: where a package installs several (Swedish
// of Sweden and of Finland), the one of the country ICU thinks likeliest, else the shortest name.
std::vector<QFileInfo> hunspellDictionaries() {
    // From language and script to the best rank so far, the smaller the better: 0 for the
    // likeliest country, then name length, then path, which settles ties and carries the result.
    // sv_SE and sv_FI share the key "sv_Latn"; "sv" expands to sv_Latn_SE, so sv_SE ranks 0 and
    // sv_FI 1.
    std::map<QByteArray, std::tuple<int, qsizetype, QString>> best;
    QSet<QString> seen;
    const QDir folder(QString::fromLatin1(kHunspellFolder));
    for (const QFileInfo& link : folder.entryInfoList({QStringLiteral("*.dic")}, QDir::Files, QDir::Name)) {
        // Dictionaries are often links to one another. Resolving them counts a file once, and
        // ranks it by its own name instead of a link's.
        const QString path = link.canonicalFilePath();
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        const QByteArray locale = localeName(QFileInfo(path).completeBaseName().toLatin1(), uloc_canonicalize);
        const QByteArray language = languageOf(locale);
        const QByteArray likely = localeName(locale, uloc_addLikelySubtags);
        const QByteArray key = language + '_' + scriptOf(likely);
        const auto rank = std::tuple(likely == localeName(language, uloc_addLikelySubtags) ? 0 : 1, locale.size(), path);
        if (const auto it = best.find(key); it == best.end() || rank < it->second) best[key] = rank;
    }
    std::vector<QFileInfo> dictionaries;
    for (const auto& [key, rank] : best) dictionaries.emplace_back(std::get<2>(rank));
    return dictionaries;
}

struct TransliteratorDeleter {
    void operator()(icu::Transliterator* t) const { delete t; }
};

// Null where ICU cannot create the transform; load then leaves Chinese out. createInstance hands
// the object over to the caller.
std::unique_ptr<icu::Transliterator, TransliteratorDeleter> transliterator(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator, TransliteratorDeleter> t(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) return nullptr;
    return t;
}

// ICU rewrites its own copy in place and may change the length, so the result takes its length
// from there.
QString transliterated(icu::Transliterator& t, const QString& text) {
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    t.transliterate(unicode);
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

}  // namespace

// Works on the raw bytes, before decoding. An escaped slash is not unescaped: in 1\/2/X the scan
// stops at the first slash, the word so far ends in a backslash, and the entry is refused.
std::optional<QByteArray> dicEntryWord(QByteArrayView line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != '/' && line[end] != '\t' && line[end] != ' ') ++end;
    const QByteArrayView word = line.first(end);
    if (word.isEmpty() || word.contains('\\')) return std::nullopt;
    return word.toByteArray();
}

QByteArray affEncoding(const QByteArray& aff) {
    QByteArray text = aff;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    for (const QByteArray& line : text.split('\n')) {
        // simplified() turns tabs into spaces and drops the carriage return, so "SET\tUTF-8\r"
        // splits into "SET" and "UTF-8". The first SET line decides.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0] != "SET") continue;
        QByteArray name = fields[1];
        // Hunspell's spellings become the usual charset names: "ISO8859-2" becomes "ISO-8859-2",
        // and "microsoft-cp1251", less its first 12 characters, "windows-1251".
        if (name.startsWith("ISO8859-")) name.insert(3, '-');
        if (name.startsWith("microsoft-cp125")) name = "windows-" + name.mid(12);
        return name;
    }
    return "ISO-8859-1";
}

std::vector<WordList> load(std::uint64_t seed, int sampleSize) {
    std::vector<WordList> lists;
    // The check for words comes first because scripts may still be empty when sample found
    // nothing, and front() needs an element.
    const auto add = [&](WordList list, const std::vector<UScriptCode>& scripts) {
        if (list.words.empty()) return;
        if (list.writingSystem.isEmpty()) list.writingSystem = QString::fromLatin1(uscript_getShortName(scripts.front()));
        lists.push_back(std::move(list));
    };

    for (const QFileInfo& dictionary : hunspellDictionaries()) {
        QFile aff(dictionary.path() + u'/' + dictionary.completeBaseName() + QStringLiteral(".aff"));
        const QByteArray encoding = aff.open(QIODevice::ReadOnly) ? affEncoding(aff.readAll()) : QByteArray("ISO-8859-1");
        const QByteArray locale = localeName(dictionary.completeBaseName().toLatin1(), uloc_canonicalize);
        const QString language = QString::fromLatin1(languageOf(locale));
        // A generator for each dictionary, so the draws for one do not shift those for another.
        SeededRandom random(SeededRandom::seedFor(seed, dictionary.fileName()));
        // The first line of a .dic file is the count of its entries, not a word.
        const Entries entries = entriesOf({dictionary.filePath()}, 1);
        const auto word = [&](QByteArrayView line) -> std::optional<QString> {
            const auto bytes = dicEntryWord(line);
            return bytes ? MatrixCoding::decodeStrictly(*bytes, encoding.constData()) : std::nullopt;
        };
        // Left empty for sample to fill with the dictionary's main script, from which add then
        // names the writing system, such as "Latn".
        std::vector<UScriptCode> scripts;
        Sampler sampler{entries, word, random};
        WordList list{language, QString::fromLatin1(locale), QString(), dictionary.filePath(), sampler.sample(sampleSize, scripts)};
        add(std::move(list), scripts);
    }

    QStringList mecabFiles;
    // Sorted by name, so that the joined entries, and with them the words a seed draws, do not
    // hang on the order of the directory.
    for (const QFileInfo& csv : QDir(QString::fromLatin1(kMecabFolder)).entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
        mecabFiles << csv.filePath();
    }
    if (!mecabFiles.isEmpty()) {
        SeededRandom random(SeededRandom::seedFor(seed, QStringLiteral("ja")));
        const Entries entries = entriesOf(mecabFiles, 0);
        // Given in advance because Japanese mixes the three; left to choose, sample would settle
        // on one and refuse mixed words.
        std::vector<UScriptCode> scripts = {USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_HAN};
        Sampler sampler{entries, fieldReader(',', "EUC-JP"), random};
        add({QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("Jpan"), QString::fromLatin1(kMecabFolder),
             sampler.sample(sampleSize, scripts)},
            scripts);
    }

    const auto toSimplified = transliterator("Hant-Hans");
    const auto toTraditional = transliterator("Hans-Hant");
    if (QFileInfo::exists(QString::fromLatin1(kJiebaDictionary)) && toSimplified && toTraditional) {
        const Entries entries = entriesOf({QString::fromLatin1(kJiebaDictionary)}, 0);
        std::vector<UScriptCode> scripts = {USCRIPT_HAN};
        SeededRandom random(SeededRandom::seedFor(seed, QStringLiteral("zh")));
        Sampler sampler{entries, fieldReader(' ', "UTF-8"), random};
        // Jieba's words are in simplified characters, a few traditional ones among them.
        const auto simplified = [&](const QString& word) { return transliterated(*toSimplified, word) == word; };
        std::vector<QString> words = sampler.sample(sampleSize, scripts, simplified);
        std::vector<QString> traditional;
        // Converted from the simplified sample word by word, so both lists run in parallel, and a
        // word the conversion leaves alone stands in both.
        for (const QString& word : words) traditional.push_back(transliterated(*toTraditional, word));
        add({QStringLiteral("zh"), QStringLiteral("zh_Hans"), QStringLiteral("Hans"), QString::fromLatin1(kJiebaDictionary), words}, scripts);
        add({QStringLiteral("zh"), QStringLiteral("zh_Hant"), QStringLiteral("Hant"),
             QString::fromLatin1(kJiebaDictionary) + QStringLiteral(" through Hans-Hant"), traditional},
            scripts);
    }

    // A language with lists in two writing systems is named with each.
    std::map<QString, int> perLanguage;
    // Counted before any name changes, since the loop below looks up the plain name: "zh" counts
    // 2, so its lists become "zh-Hans" and "zh-Hant".
    for (const WordList& list : lists) ++perLanguage[list.language];
    for (WordList& list : lists) {
        if (perLanguage[list.language] > 1) list.language += u'-' + list.writingSystem;
    }
    std::sort(lists.begin(), lists.end(), [](const WordList& a, const WordList& b) { return a.language < b.language; });
    return lists;
}

}  // namespace WordLists
