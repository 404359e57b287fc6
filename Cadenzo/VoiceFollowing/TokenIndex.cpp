/*
 * Turns a script into numeric forms and scores spoken tokens against them without comparing
 * strings. The constructor fills the id table and lays the id lists and character codes end to end
 * in shared pools, where each form keeps its ranges. probe() translates a spoken token by lookup
 * alone, so its ids mean something only to the index that made it. similarities() passes the probe
 * to score() and remembers results per form under a stamp; it changes that shared memo, so calls
 * on one index must not overlap.
 */
#include "TokenIndex.h"

#include "TextCharacters.h"

#include <algorithm>
#include <span>

namespace {

// Never enters m_charPool, because the constructor always passes a map that gives new clusters a
// code of their own.
constexpr char32_t kUnknownCharacter = 0xFFFFFFFF;
// One past U+10FFFF, the last Unicode scalar, so a cluster's code cannot equal that of a
// single-scalar character.
constexpr char32_t kFirstClusterCode = 0x110000;

// Ids 64 apart share a bit: 3 and 67 both give bit 3. Meeting masks therefore only allow a match,
// and shareElement() must confirm it.
std::uint64_t maskBit(int id) { return std::uint64_t(1) << (unsigned(id) & 63u); }

template <typename A, typename B>
bool shareElement(const A& a, const B& b) {
    for (const int x : a)
        for (const int y : b)
            if (x == y) return true;
    return false;
}

// The largest edit distance that still gives a similarity of at least 0.75 for words whose
// longer one has `longest` characters, by the same arithmetic as SpokenForms::similarity().
int largestAcceptedDistance(int longest) {
    // The quotient is a first guess; the loops then settle it by the same floating-point test that
    // accepts a score. For 7 characters it stays 1, as 1 − 2/7 is below 0.75; for 8 it is 2, as 1
    // − 2/8 is exactly 0.75.
    int k = longest / 4;
    while (k + 1 <= longest && 1.0 - double(k + 1) / double(longest) >= 0.75) ++k;
    while (k >= 0 && 1.0 - double(k) / double(longest) < 0.75) --k;
    return k;
}

// The similarity of two loose forms of at least three characters when it reaches 0.75, else 0.
double boundedSimilarity(std::span<const char32_t> a, std::span<const char32_t> b) {
    const int la = int(a.size()), lb = int(b.size());
    const int longest = std::max(la, lb);
    const int limit = largestAcceptedDistance(longest);
    // Each insertion or deletion changes the length by one, so the distance is at least the
    // difference in length.
    if (std::abs(la - lb) > limit) return 0.0;
    auto accepted = [longest](int distance) {
        const double d = 1.0 - double(distance) / double(longest);
        return d >= 0.75 ? d : 0.0;
    };
    // With at least three characters on each side, this is the case of three against three, where
    // one edit would already give 0.67.
    if (limit <= 0) return std::equal(a.begin(), a.end(), b.begin(), b.end()) ? accepted(0) : 0.0;
    if (limit == 1) {
        // Within one edit: at most one substitution, or one character more in the longer word.
        if (la == lb) {
            int differences = 0;
            for (int i = 0; i < la && differences <= 1; ++i) differences += a[i] != b[i];
            return differences <= 1 ? accepted(differences) : 0.0;
        }
        const auto longer = la > lb ? a : b;
        const auto shorter = la > lb ? b : a;
        // The lengths differ by exactly one here. After the common prefix, one character of the
        // longer word is skipped and the rest must agree: "abcd" and "abd" part at index 2, "d"
        // equals "d", and the score is 1 − 1/4 = 0.75.
        size_t i = 0;
        while (i < shorter.size() && longer[i] == shorter[i]) ++i;
        return std::equal(shorter.begin() + i, shorter.end(), longer.begin() + i + 1, longer.end()) ? accepted(1) : 0.0;
    }
    // Only two rows of the distance table are kept; previous[j] is the distance between the
    // characters of a read so far and the first j of b.
    QVarLengthArray<int, 64> previous(lb + 1), current(lb + 1);
    for (int j = 0; j <= lb; ++j) previous[j] = j;
    for (int i = 1; i <= la; ++i) {
        current[0] = i;
        int rowMinimum = i;
        const char32_t ca = a[i - 1];
        for (int j = 1; j <= lb; ++j) {
            const int cost = ca == b[j - 1] ? 0 : 1;
            const int value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            current[j] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (rowMinimum > limit) return 0.0;  // the distance can only grow from here
        std::swap(previous, current);
    }
    // The last swap left the final row in previous. Its last cell can still exceed the limit
    // although the row minimum did not, so accepted() tests it again.
    return accepted(previous[lb]);
}

}  // namespace

TokenIndex::TokenIndex(const TrackedScript& script) {
    // Tokens with the same text and Latin flag have the same forms (all derive from the text).
    QHash<QPair<int, bool>, int> formByText;
    m_tokenForms.reserve(script.tokens.size());
    m_skippable.reserve(script.tokens.size());
    for (const ScriptToken& token : script.tokens) {
        m_skippable.push_back(token.skippable ? 1 : 0);
        const int textId = token.keys.isEmpty() ? -1 : intern(token.keys.front());
        const auto known = formByText.constFind({textId, token.isLatin});
        if (known != formByText.constEnd()) {
            m_tokenForms.push_back(*known);
            continue;
        }
        Form form;
        form.hasNumber = token.number.has_value();
        form.number = token.number.value_or(0);
        form.isLatin = token.isLatin;
        form.firstKey = textId;
        form.looseId = intern(token.loose);
        form.looseLength = int(TextCharacters::characterCount(token.loose));
        auto addIds = [&](const QStringList& texts, std::uint32_t& begin, std::uint32_t& count, std::uint64_t& mask) {
            // An offset rather than a pointer is kept, since the pool may move as it grows.
            begin = std::uint32_t(m_idPool.size());
            for (const QString& text : texts) {
                const int id = intern(text);
                m_idPool.push_back(id);
                mask |= maskBit(id);
            }
            count = std::uint32_t(texts.size());
        };
        addIds(token.keys, form.keysBegin, form.keysCount, form.keyMask);
        addIds(token.sounds, form.soundsBegin, form.soundsCount, form.soundMask);
        addIds(token.alike, form.alikeBegin, form.alikeCount, form.alikeMask);
        form.charsBegin = std::uint32_t(m_charPool.size());
        characterCodes(token.loose, &m_clusterCodes, m_charPool);
        const int id = int(m_forms.size());
        m_forms.push_back(form);
        formByText.insert({textId, token.isLatin}, id);
        m_tokenForms.push_back(id);
    }
    // Stamp 0 marks a form as not yet scored; the first call of similarities() moves m_stamp to 1.
    m_memoStamp.assign(m_forms.size(), 0);
    m_memoValue.assign(m_forms.size(), 0.0);
}

int TokenIndex::intern(const QString& text) {
    const auto found = m_ids.constFind(text);
    if (found != m_ids.constEnd()) return *found;
    // The size is read before the insertion, so ids run 0, 1, 2 and so on without gaps.
    const int id = int(m_ids.size());
    m_ids.insert(text, id);
    return id;
}

int TokenIndex::find(const QString& text) const { return m_ids.value(text, -1); }

template <typename Out>
void TokenIndex::characterCodes(QStringView text, QHash<QString, char32_t>* addTo, Out& out) const {
    if (TextCharacters::isSimple(text)) {
        for (const QChar c : text) out.push_back(c.unicode());
        return;
    }
    for (const QStringView c : TextCharacters::characters(text)) {
        const bool oneScalar = c.size() == 1 || (c.size() == 2 && c[0].isHighSurrogate() && c[1].isLowSurrogate());
        if (oneScalar) {
            out.push_back(TextCharacters::firstScalar(c));
            continue;
        }
        const auto found = m_clusterCodes.constFind(c.toString());
        if (found != m_clusterCodes.constEnd()) {
            out.push_back(*found);
        } else if (addTo) {
            // Lookups go to m_clusterCodes, so addTo must be that same map; otherwise a repeated
            // cluster would not be found again.
            const char32_t code = kFirstClusterCode + char32_t(addTo->size());
            addTo->insert(c.toString(), code);
            out.push_back(code);
        } else {
            out.push_back(kUnknownCharacter);
        }
    }
}

TokenIndex::Probe TokenIndex::probe(const SpokenToken& token) const {
    Probe p;
    p.hasNumber = token.number.has_value();
    p.number = token.number.value_or(0);
    p.isLatin = token.isLatin;
    p.firstKey = token.keys.isEmpty() ? -1 : find(token.keys.front());
    p.looseId = find(token.loose);
    p.looseLength = int(TextCharacters::characterCount(token.loose));
    auto resolve = [this](const QStringList& texts, QVarLengthArray<int, 6>& ids, std::uint64_t& mask) {
        for (const QString& text : texts) {
            // Texts the script lacks are dropped, since they could match no form.
            if (const int id = find(text); id >= 0) {
                ids.push_back(id);
                mask |= maskBit(id);
            }
        }
    };
    resolve(token.keys, p.keys, p.keyMask);
    resolve(token.sounds, p.sounds, p.soundMask);
    resolve(token.alike, p.alike, p.alikeMask);
    // Looking up characters never adds any: an unknown one cannot equal a script character.
    characterCodes(token.loose, nullptr, p.looseChars);
    return p;
}

double TokenIndex::score(const Form& form, const Probe& p) const {
    // Two numbers decide the score alone: 12 against 13 gives 0 however alike the words are. After
    // that the first test that passes wins, so a shared key returns 0.9 before any looser form is
    // tried.
    if (form.hasNumber && p.hasNumber) return form.number == p.number ? 1.0 : 0.0;
    // A form without keys also holds −1, so the check on the probe keeps two missing keys from
    // counting as equal.
    if (p.firstKey >= 0 && form.firstKey == p.firstKey) return 1.0;
    const std::span<const int> keys(m_idPool.data() + form.keysBegin, form.keysCount);
    if ((form.keyMask & p.keyMask) && shareElement(keys, p.keys)) return 0.9;
    if (p.looseId >= 0 && form.looseId == p.looseId && form.looseLength > 1) return 0.85;
    // Sound keys count only between a Latin and a non-Latin word, and the alike keys below only
    // when neither is Latin.
    if (form.isLatin != p.isLatin && (form.soundMask & p.soundMask)
        && shareElement(std::span<const int>(m_idPool.data() + form.soundsBegin, form.soundsCount), p.sounds))
        return 0.85;
    if (!form.isLatin && !p.isLatin && (form.alikeMask & p.alikeMask)
        && shareElement(std::span<const int>(m_idPool.data() + form.alikeBegin, form.alikeCount), p.alike))
        return 0.78;
    if (form.looseLength < 3 || p.looseLength < 3) return 0.0;
    // looseLength also serves as the length of the code range, so characterCodes() must produce
    // exactly one code per character counted by characterCount().
    return boundedSimilarity(std::span<const char32_t>(m_charPool.data() + form.charsBegin, form.looseLength),
                             std::span<const char32_t>(p.looseChars.data(), p.looseChars.size()));
}

void TokenIndex::similarities(const Probe& probe, int start, int end, double* out) {
    // Raising the stamp invalidates all remembered scores at once, without clearing the arrays.
    // The caller's out needs room for end − start values.
    if (++m_stamp == 0) {  // the stamps wrapped: forget every score
        std::fill(m_memoStamp.begin(), m_memoStamp.end(), 0);
        m_stamp = 1;
    }
    for (int t = start; t < end; ++t) {
        const int f = m_tokenForms[t];
        if (m_memoStamp[f] != m_stamp) {
            m_memoValue[f] = score(m_forms[f], probe);
            m_memoStamp[f] = m_stamp;
        }
        *out++ = m_memoValue[f];
    }
}
