#include "LanguageAlphabets.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/ulocdata.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace LanguageAlphabets {
namespace {

// Whether a letter's script spells words with letters of its own that the exemplars tell apart.
bool isWeighedScript(UScriptCode script) {
    switch (script) {
    case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: case USCRIPT_HANGUL: case USCRIPT_BOPOMOFO:
    case USCRIPT_YI: case USCRIPT_COMMON: case USCRIPT_INHERITED: case USCRIPT_INVALID_CODE:
        return false;
    default: return true;
    }
}

// Whether marks on a letter of this script are weighed: the accents and tone marks of the
// alphabets that compose them with their letters.
bool weighsMarks(UScriptCode script) { return script == USCRIPT_LATIN || script == USCRIPT_CYRILLIC || script == USCRIPT_GREEK; }

UScriptCode scriptOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status);
}

bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

bool isCompatibilityForm(UChar32 c) {
    const auto decomposition = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    return decomposition != U_DT_NONE && decomposition != U_DT_CANONICAL;
}

// A letter beyond ASCII that the table weighs (see the header), or a mark it may weigh.
bool isWeighedLetter(UChar32 c) {
    if (c < 0x80 || !u_isalpha(c) || isMark(c) || isCompatibilityForm(c)) return false;
    return isWeighedScript(scriptOf(c));
}

const UNormalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return unorm2_getNFCInstance(&status);
}

const UNormalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    return unorm2_getNFDInstance(&status);
}

UChar32 small(UChar32 c) { return u_tolower(c); }

// The letters that join two or more into one ("ĳ" for "ij", "ǆ" for "dž"), small, by the letters
// they join, small and composed: a language whose exemplars hold the letters as one of its own
// writes their ligature.
const std::unordered_map<std::u16string, UChar32>& ligatures() {
    static const std::unordered_map<std::u16string, UChar32> all = [] {
        std::unordered_map<std::u16string, UChar32> found;
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
        if (U_FAILURE(status)) return found;
        for (UChar32 c = 0x80; c <= 0xFFFF; ++c) {
            if (!u_isalpha(c) || u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) != U_DT_COMPAT || small(c) != c) continue;
            const std::array<UChar, 1> letter{UChar(c)};
            std::array<UChar, 8> apart{};
            status = U_ZERO_ERROR;
            const int32_t length = unorm2_normalize(nfkd, letter.data(), 1, apart.data(), int32_t(apart.size()), &status);
            std::array<UChar, 8> joined{};
            status = U_ZERO_ERROR;
            const int32_t size = U_SUCCESS(status) ? unorm2_normalize(nfc(), apart.data(), length, joined.data(), int32_t(joined.size()), &status) : 0;
            if (U_FAILURE(status) || size < 2) continue;
            bool letters = true;
            for (int32_t i = 0; i < size; ++i) letters = letters && u_isalpha(joined[std::size_t(i)]);
            if (letters) found.emplace(std::u16string(joined.data(), std::size_t(size)), c);
        }
        return found;
    }();
    return all;
}

struct SetCloser {
    void operator()(USet* set) const { uset_close(set); }
};
struct LocaleDataCloser {
    void operator()(ULocaleData* data) const { ulocdata_close(data); }
};

// The single-byte code pages plain-text import reads: a language is weighed where one of them
// writes most of its alphabet, as a file in a code page can hold only such a language's text (a
// Bantu language whose vowels carry tones in its exemplars is written in Unicode alone, and its
// letters would make any wrong reading in a Latin code page look like its words).
constexpr const char* kCodePages[] = {
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1257", "windows-1258", "windows-874", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
    "ISO-8859-10", "ISO-8859-13", "ISO-8859-15", "KOI8-U", "ibm-866", "ibm-850", "ibm-852", "macintosh",
    "x-mac-cyrillic", "x-mac-centraleurroman"};

// Of a language's alphabet, the share a code page must write.
constexpr double kWrittenShare = 0.6;

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The characters a single-byte code page writes: what its 256 bytes read as.
using Written = std::vector<bool>;

Written writtenBy(const char* name) {
    Written written(0x10000, false);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return written;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    for (int byte = 0; byte < 256; ++byte) {
        const char one = char(byte);
        std::array<UChar, 4> read{};
        status = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        const int32_t length = ucnv_toUChars(converter.get(), read.data(), int32_t(read.size()), &one, 1, &status);
        if (U_SUCCESS(status) && length == 1) written[read[0]] = true;
    }
    return written;
}

bool writes(const Written& written, const UChar* text, int32_t length) {
    return std::all_of(text, text + length, [&](UChar c) { return c < 0x80 || written[c]; });
}

// A letter of an alphabet, composed and apart (NFD).
struct AlphabetLetter {
    std::u16string composed;
    std::u16string apart;
};

// Whether a code page writes the letter, composed or with its marks apart as far as it composes
// them (Windows-1258 writes ệ as ê and a combining dot below).
bool writesLetter(const Written& written, const AlphabetLetter& letter) {
    if (writes(written, reinterpret_cast<const UChar*>(letter.composed.data()), int32_t(letter.composed.size()))) return true;
    const std::u16string& apart = letter.apart;
    if (writes(written, reinterpret_cast<const UChar*>(apart.data()), int32_t(apart.size()))) return true;
    // The base with each one mark composed, the other marks after it.
    for (std::size_t keep = 1; keep < apart.size(); ++keep) {
        const UChar32 composed = unorm2_composePair(nfc(), apart[0], apart[keep]);
        if (composed < 0 || composed > 0xFFFF || !written[std::size_t(composed)]) continue;
        bool rest = true;
        for (std::size_t k = 1; k < apart.size() && rest; ++k) rest = k == keep || apart[k] < 0x80 || written[apart[k]];
        if (rest) return true;
    }
    return false;
}

// Each string the set holds, and each character of its ranges, as UTF-16: take(text, length).
template <typename Take>
void forEachItem(const USet* set, Take&& take) {
    for (int32_t item = 0; item < uset_getItemCount(set); ++item) {
        UChar32 first = 0;
        UChar32 last = 0;
        std::array<UChar, 32> text{};
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uset_getItem(set, item, &first, &last, text.data(), int32_t(text.size()), &status);
        if (U_FAILURE(status)) continue;
        if (length > 0) {
            take(text.data(), length);
            continue;
        }
        for (UChar32 c = first; c <= last; ++c) {
            std::array<UChar, 2> units{};
            int32_t size = 0;
            U16_APPEND_UNSAFE(units.data(), size, c);
            take(units.data(), size);
        }
    }
}

// Whether one of the code pages writes most of the letters beyond ASCII of an alphabet.
bool writtenInACodePage(const USet* alphabet) {
    static const std::vector<Written> codePages = [] {
        std::vector<Written> all;
        for (const char* name : kCodePages) all.push_back(writtenBy(name));
        return all;
    }();
    std::vector<AlphabetLetter> letters;
    const auto add = [&](std::u16string letter) {
        // Ideographs, kana and Hangul are weighed nowhere: a language of thousands of them is
        // written in a code page or not, whatever this says.
        UChar32 first = 0;
        std::size_t at = 0;
        U16_NEXT_UNSAFE(letter.data(), at, first);
        if (!isWeighedLetter(first)) return;
        std::array<UChar, 16> apart{};
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = unorm2_normalize(nfd(), reinterpret_cast<const UChar*>(letter.data()), int32_t(letter.size()), apart.data(),
                                              int32_t(apart.size()), &status);
        letters.push_back({std::move(letter), U_SUCCESS(status) ? std::u16string(reinterpret_cast<const char16_t*>(apart.data()), std::size_t(size)) : std::u16string()});
    };
    forEachItem(alphabet, [&](const UChar* text, int32_t length) {
        if (std::any_of(text, text + length, [](UChar c) { return c >= 0x80; }))
            add(std::u16string(reinterpret_cast<const char16_t*>(text), std::size_t(length)));
    });
    if (letters.empty()) return true;  // none beyond ASCII, or of no weighed writing system
    return std::any_of(codePages.begin(), codePages.end(), [&](const Written& written) {
        const auto count = std::count_if(letters.begin(), letters.end(), [&](const AlphabetLetter& letter) { return writesLetter(written, letter); });
        return double(count) >= kWrittenShare * double(letters.size());
    });
}

struct ResourceCloser {
    void operator()(UResourceBundle* bundle) const { ures_close(bundle); }
};
using Resource = std::unique_ptr<UResourceBundle, ResourceCloser>;

// A number of CLDR's territory data, stored as a mantissa of six digits behind an exponent.
double decoded(int32_t stored) { return double(stored % 1000000) / 1e6 * std::pow(10.0, stored / 1000000 - 49); }

// The languages whose text a code page carries, as far as CLDR's territory data tells: those a
// country or region holds official, and those half a million people speak. (The exemplars of
// languages few write, Inari Sami's š beside â, would make a wrong reading of Romanian look like
// their words.)
constexpr double kManySpeakers = 500'000;

struct InUse {
    std::unordered_set<std::string> languages;
    std::unordered_map<std::string, double> speakers;  // of every language the data counts
};

InUse languagesInUse() {
    InUse result;
    std::unordered_set<std::string>& inUse = result.languages;
    std::unordered_map<std::string, double>& speakers = result.speakers;
    UErrorCode status = U_ZERO_ERROR;
    const Resource supplemental(ures_openDirect(nullptr, "supplementalData", &status));
    const Resource territories(ures_getByKey(supplemental.get(), "territoryInfo", nullptr, &status));
    if (U_FAILURE(status)) return result;
    for (int32_t t = 0; t < ures_getSize(territories.get()); ++t) {
        status = U_ZERO_ERROR;
        const Resource territory(ures_getByIndex(territories.get(), t, nullptr, &status));
        if (U_FAILURE(status)) continue;
        const Resource figures(ures_getByKey(territory.get(), "territoryF", nullptr, &status));
        int32_t count = 0;
        const int32_t* stored = U_SUCCESS(status) ? ures_getIntVector(figures.get(), &count, &status) : nullptr;
        const double population = U_SUCCESS(status) && stored && count >= 3 ? decoded(stored[2]) : 0;
        for (int32_t l = 0; l < ures_getSize(territory.get()); ++l) {
            UErrorCode languageStatus = U_ZERO_ERROR;
            const Resource language(ures_getByIndex(territory.get(), l, nullptr, &languageStatus));
            if (U_FAILURE(languageStatus) || ures_getType(language.get()) != URES_TABLE) continue;
            const Resource share(ures_getByKey(language.get(), "populationShareF", nullptr, &languageStatus));
            if (U_SUCCESS(languageStatus)) speakers[ures_getKey(language.get())] += population * decoded(ures_getInt(share.get(), &languageStatus));
            languageStatus = U_ZERO_ERROR;
            const Resource official(ures_getByKey(language.get(), "officialStatus", nullptr, &languageStatus));
            if (U_SUCCESS(languageStatus)) inUse.insert(ures_getKey(language.get()));
        }
    }
    for (const auto& [language, people] : speakers) {
        if (people >= kManySpeakers) inUse.insert(language);
    }
    return result;
}

// What CLDR's territory data keys by a locale: the locale itself (a language in one script), or
// where it names none, the locale's language; `keyed` is a set or a map by name.
template <typename Keyed>
auto foundForLocale(const Keyed& keyed, const char* locale) {
    if (const auto it = keyed.find(locale); it != keyed.end()) return it;
    std::array<char, 16> language{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale, language.data(), int32_t(language.size()), &status);
    return U_SUCCESS(status) ? keyed.find(language.data()) : keyed.end();
}

// Whether a locale's language is in use, in the locale's script or, where CLDR names none, in
// its language's.
bool isInUse(const std::unordered_set<std::string>& inUse, const char* locale) { return foundForLocale(inUse, locale) != inUse.end(); }

struct HoldersHash {
    std::size_t operator()(const std::pair<Languages, Languages>& holders) const {
        return std::hash<Languages>()(holders.first) * 31 + std::hash<Languages>()(holders.second);
    }
};

class Classes {
public:
    void add(std::size_t language, UChar32 c, bool inAlphabet) {
        Holders& of = m_building[c];
        if (inAlphabet) of.alphabet.set(language);
        of.borrowing.set(language);
    }

    void finish() {
        m_classes.push_back({});
        std::unordered_map<std::pair<Languages, Languages>, Class, HoldersHash> classes;
        for (const auto& [c, of] : m_building) {
            auto [it, added] = classes.emplace(std::pair(of.alphabet, of.borrowing), Class(m_classes.size()));
            if (added) m_classes.push_back(of);
            m_classOf.emplace(c, it->second);
        }
        m_building.clear();
    }

    Class classOf(UChar32 c) const {
        // Latin, Cyrillic and Greek ordinal indicators, superscripts and ligatures are letters of
        // no alphabet; full-width and half-width forms, and the compatibility letters of other
        // writing systems (Thai sara am), are weighed nowhere.
        const auto decomposition = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
        if (decomposition != U_DT_NONE && decomposition != U_DT_CANONICAL) {
            // A small ligature of letters a language holds as one (Dutch ĳ) is that language's.
            // Its capital is weighed as no language's letter: Dutch writes "IJ" as two capitals
            // far more often, and the Korean code page reads GBK's "é" as "Ĳ" ("rĲpudiation",
            // "Ĳgisz"). A word of UTF-8 may open on it (wordClassOf).
            if (const auto it = m_classOf.find(c); it != m_classOf.end()) return it->second;
            const bool ofNone = decomposition != U_DT_WIDE && decomposition != U_DT_NARROW && u_isalpha(c) && c >= 0x80 && weighsMarks(scriptOf(c));
            return ofNone ? kNoLanguage : kNotWeighed;
        }
        const UChar32 letter = small(c);
        if (letter < 0x80) return kNotWeighed;  // Turkish İ is i
        if (const auto it = m_classOf.find(letter); it != m_classOf.end()) return it->second;
        // A letter of an alphabet whose exemplars list every letter its languages write; the
        // exemplars of other writing systems leave out some (the Yiddish ligature װ), and a
        // combining mark of no language's exemplars is weighed nowhere.
        return isWeighedLetter(c) && weighsMarks(scriptOf(c)) ? kNoLanguage : kNotWeighed;
    }

    bool holds(UChar32 c) const { return m_classOf.count(isCompatibilityForm(c) ? c : small(c)) != 0; }
    const Holders& holders(Class letterClass) const { return m_classes[letterClass]; }

private:
    std::unordered_map<UChar32, Holders> m_building;
    std::vector<Holders> m_classes;
    std::unordered_map<UChar32, Class> m_classOf;
};

// What a letter looks like: its skeleton in ICU's table of characters taken for one another.
std::u16string looksOf(UChar32 c) {
    struct CheckerCloser {
        void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
    };
    static const std::unique_ptr<USpoofChecker, CheckerCloser> checker([] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return U_SUCCESS(status) ? opened : nullptr;
    }());
    std::array<UChar, 2> letter{};
    int32_t length = 0;
    U16_APPEND_UNSAFE(letter.data(), length, c);
    if (!checker) return std::u16string(letter.data(), std::size_t(length));
    std::array<UChar, 16> skeleton{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = uspoof_getSkeleton(checker.get(), 0, letter.data(), length, skeleton.data(), int32_t(skeleton.size()), &status);
    if (U_FAILURE(status)) return std::u16string(letter.data(), std::size_t(length));
    return std::u16string(skeleton.data(), std::size_t(size));
}

class Table {
public:
    Table() {
        const InUse used = languagesInUse();
        const std::unordered_set<std::string>& inUse = used.languages;
        addRootQuotationMarks();
        for (int32_t i = 0; i < uloc_countAvailable() && m_names.size() < kMostLanguages; ++i) {
            const char* locale = uloc_getAvailable(i);
            // A language, or a language in one script; its countries write the same letters.
            std::array<char, 8> country{};
            UErrorCode status = U_ZERO_ERROR;
            uloc_getCountry(locale, country.data(), int32_t(country.size()), &status);
            if (U_FAILURE(status) || country[0] != 0) continue;
            status = U_ZERO_ERROR;
            const std::unique_ptr<ULocaleData, LocaleDataCloser> data(ulocdata_open(locale, &status));
            if (U_FAILURE(status)) continue;
            status = U_ZERO_ERROR;
            const std::unique_ptr<USet, SetCloser> alphabet(ulocdata_getExemplarSet(data.get(), nullptr, 0, ULOCDATA_ES_STANDARD, &status));
            if (U_FAILURE(status) || !alphabet) continue;
            const bool weighed = isInUse(inUse, locale) && writtenInACodePage(alphabet.get());
            if (weighed) {
                std::uint32_t lacking = 0;
                for (UChar32 c = 'a'; c <= 'z'; ++c) lacking |= uset_contains(alphabet.get(), c) ? 0 : 1u << (c - 'a');
                m_asciiLacking.push_back(lacking);
                std::unordered_set<UChar32> beyondAscii;
                forEachLetter(alphabet.get(), [&](UChar32 c) {
                    if (c >= 0x80 && !isMark(c) && !isCompatibilityForm(c)) beyondAscii.insert(c);  // not "ǌ" of "nj"
                });
                m_beyondAscii.push_back(beyondAscii.size());
                const auto speakers = foundForLocale(used.speakers, locale);
                m_speakers.push_back(speakers != used.speakers.end() ? speakers->second : 0.0);
                addQuotationMarks(data.get(), m_names.size());
            }
            const std::size_t any = m_anyNames.size();
            const std::size_t language = m_names.size();
            // A letter the language writes for one of its alphabet, which looks the same (Romanian
            // ş for ș, as code pages before Unicode had it), is of its alphabet too.
            std::unordered_set<std::u16string> ownLooks;
            for (const auto type : {ULOCDATA_ES_STANDARD, ULOCDATA_ES_AUXILIARY}) {
                status = U_ZERO_ERROR;
                const std::unique_ptr<USet, SetCloser> set(ulocdata_getExemplarSet(data.get(), nullptr, 0, type, &status));
                if (U_FAILURE(status) || !set) continue;
                const bool standard = type == ULOCDATA_ES_STANDARD;
                forEachLetter(set.get(), [&](UChar32 c) {
                    bool own = standard;
                    if (standard) ownLooks.insert(looksOf(c));
                    else own = ownLooks.contains(looksOf(c));
                    if (any < kMostLanguages) m_any.add(any, c, own);
                    if (weighed) m_weighed.add(language, c, own);
                });
            }
            m_anyNames.emplace_back(locale);
            if (weighed) m_names.emplace_back(locale);
        }
        m_any.finish();
        m_weighed.finish();
    }

    const Classes& weighed() const { return m_weighed; }
    const Classes& any() const { return m_any; }
    std::size_t count() const { return m_names.size(); }
    const char* name(std::size_t language) const { return m_names[language].c_str(); }
    std::uint32_t asciiLacking(std::size_t language) const { return m_asciiLacking[language]; }
    std::size_t beyondAscii(std::size_t language) const { return m_beyondAscii[language]; }
    double speakers(std::size_t language) const { return m_speakers[language]; }
    const Languages& quoting(char32_t mark) const { return foundIn(m_quoting, mark); }
    const Languages& quotation(char32_t open, char32_t close) const { return foundIn(m_quotations, std::pair{open, close}); }

private:
    std::vector<std::string> m_names;     // of the languages weighed
    std::vector<std::string> m_anyNames;  // of every language
    std::vector<std::uint32_t> m_asciiLacking;  // of the languages weighed: a bit for each of a-z
    std::vector<std::size_t> m_beyondAscii;     // of the languages weighed: letters beyond ASCII in the alphabet
    std::vector<double> m_speakers;             // of the languages weighed
    Classes m_weighed;
    Classes m_any;
    std::unordered_map<char32_t, Languages> m_quoting;  // the languages weighed that quote with a mark
    std::map<std::pair<char32_t, char32_t>, Languages> m_quotations;  // and with a pair of marks

    template <typename Map, typename Key>
    static const Languages& foundIn(const Map& map, const Key& key) {
        static const Languages kNone;
        const auto it = map.find(key);
        return it != map.end() ? it->second : kNone;
    }

    // The marks a language opens and closes a quotation with, and a quotation inside one; those
    // of the root locale, which stand for any language's, are every language's.
    void addQuotationMarks(ULocaleData* data, std::size_t language) {
        forEachQuotation(data, [&](char32_t open, char32_t close) {
            m_quoting[open].set(language);
            m_quoting[close].set(language);
            m_quotations[{open, close}].set(language);
        });
    }

    void addRootQuotationMarks() {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<ULocaleData, LocaleDataCloser> root(ulocdata_open("root", &status));
        if (U_FAILURE(status)) return;
        forEachQuotation(root.get(), [&](char32_t open, char32_t close) {
            m_quoting[open].set();
            m_quoting[close].set();
            m_quotations[{open, close}].set();
        });
    }

    template <typename Visit>
    static void forEachQuotation(ULocaleData* data, Visit&& visit) {
        const auto mark = [&](ULocaleDataDelimiterType type) -> char32_t {
            std::array<UChar, 8> text{};
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = ulocdata_getDelimiter(data, type, text.data(), int32_t(text.size()), &status);
            if (U_FAILURE(status) || length <= 0) return 0;
            UChar32 c;
            int32_t i = 0;
            U16_NEXT(text.data(), i, length, c);
            return i == length ? char32_t(c) : 0;
        };
        for (const auto& [open, close] : {std::pair{ULOCDATA_QUOTATION_START, ULOCDATA_QUOTATION_END},
                                          std::pair{ULOCDATA_ALT_QUOTATION_START, ULOCDATA_ALT_QUOTATION_END}}) {
            const char32_t opening = mark(open);
            const char32_t closing = mark(close);
            if (opening && closing) visit(opening, closing);
        }
    }

    // Each letter the set holds, small and composed, and each mark of one that composes none
    // ("ɔ̀": ɔ and the grave accent); the digraphs ("ch", "dž") give their letters.
    template <typename Visit>
    static void forEachLetter(const USet* set, Visit&& visit) {
        const auto take = [&](const UChar* text, int32_t length) {
            std::array<UChar, 32> composed{};
            UErrorCode status = U_ZERO_ERROR;
            const int32_t size = unorm2_normalize(nfc(), text, length, composed.data(), int32_t(composed.size()), &status);
            if (U_FAILURE(status)) return;
            std::u16string letters;  // of a string of the set, small: what a ligature may join
            for (int32_t i = 0; i < size;) {
                UChar32 c;
                U16_NEXT(composed.data(), i, size, c);
                c = small(c);
                if (isWeighedLetter(c) || isMark(c)) visit(c);
                if (size > 1) {
                    std::array<UChar, 2> units{};
                    int32_t length = 0;
                    U16_APPEND_UNSAFE(units.data(), length, c);
                    letters.append(units.data(), std::size_t(length));
                }
            }
            if (const auto ligature = ligatures().find(letters); ligature != ligatures().end()) visit(ligature->second);
        };
        forEachItem(set, take);
    }
};

const Table& table() {
    static const Table instance;
    return instance;
}

}  // namespace

Class classOf(char32_t c) {
    const Class letterClass = table().weighed().classOf(UChar32(c));
    // A letter only languages no code page carries write (Esperanto ĉ) tells nothing either way.
    return letterClass == kNoLanguage && table().any().holds(UChar32(c)) ? kNotWeighed : letterClass;
}

Letter letterOf(char32_t base, QStringView marks) {
    if (marks.isEmpty() || !weighsMarks(scriptOf(UChar32(base)))) return {classOf(base), std::nullopt};
    // Compose what composes: a Vietnamese letter written with its tone mark apart is the letter.
    std::array<UChar, 16> written{};
    int32_t length = 0;
    U16_APPEND_UNSAFE(written.data(), length, UChar32(base));
    for (const QChar mark : marks.first(std::min<qsizetype>(marks.size(), qsizetype(written.size()) - 2))) written[std::size_t(length++)] = mark.unicode();
    std::array<UChar, 16> composed{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = unorm2_normalize(nfc(), written.data(), length, composed.data(), int32_t(composed.size()), &status);
    if (U_FAILURE(status) || size == 0) return {classOf(base), std::nullopt};
    UChar32 letter;
    int32_t i = 0;
    U16_NEXT(composed.data(), i, size, letter);
    if (i == size) return {classOf(letter), std::nullopt};
    // What stays apart is known by each of its pieces: the letter (any language, for an ASCII
    // one) and the marks that some language's exemplars hold.
    const Classes& of = table().weighed();
    const Class letterClass = of.classOf(letter);
    Holders holders;
    if (letterClass == kNotWeighed) {
        holders.alphabet.set();
        holders.borrowing.set();
    } else {
        holders = of.holders(letterClass);
    }
    while (i < size) {
        UChar32 mark;
        U16_NEXT(composed.data(), i, size, mark);
        const Class markClass = of.classOf(mark);
        if (markClass != kNotWeighed) holders &= of.holders(markClass);
    }
    return {kNotWeighed, holders};
}

const Holders& holdersOf(Class letterClass) { return table().weighed().holders(letterClass); }

// A word of the script's own may open on the capital of a ligature its language holds ("Ĳssel").
Class wordClassOf(char32_t c) { return table().any().classOf(isCompatibilityForm(UChar32(c)) ? small(UChar32(c)) : UChar32(c)); }

const Languages& writersOf(Class letterClass) { return table().any().holders(letterClass).borrowing; }

bool isOfALanguage(char32_t letter) {
    const UChar32 c = UChar32(letter);
    // Full-width and half-width forms stand in East Asian text; other compatibility letters (ﬁ)
    // in no language's alphabet, save a ligature a language holds as one letter (Dutch ĳ, Ĳ).
    const auto decomposition = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    if (decomposition == U_DT_WIDE || decomposition == U_DT_NARROW) return true;
    if (decomposition != U_DT_NONE && decomposition != U_DT_CANONICAL) return !weighsMarks(scriptOf(c)) || table().any().holds(small(c));
    return !isWeighedLetter(c) || small(c) < 0x80 || table().any().holds(c);  // Turkish İ is i
}

std::uint32_t asciiLettersLacking(std::size_t language) { return table().asciiLacking(language); }

std::size_t lettersBeyondAscii(std::size_t language) { return table().beyondAscii(language); }

double speakersOf(std::size_t language) { return table().speakers(language); }

const Languages& quotingWith(char32_t mark) { return table().quoting(mark); }

const Languages& quotingBetween(char32_t open, char32_t close) { return table().quotation(open, close); }

std::size_t languageCount() { return table().count(); }

const char* languageName(std::size_t language) { return table().name(language); }

}  // namespace LanguageAlphabets
