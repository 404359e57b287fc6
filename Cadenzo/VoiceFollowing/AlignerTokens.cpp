// The token side of the aligner: script and spoken tokens, their builders and their similarity.
#include "Aligner.h"

#include "SpokenForms.h"
#include "TextCharacters.h"

#include "Scripts/UnicodeText.h"

#include <QSet>

namespace {

// Every form that tokenSimilarity compares is worked out here once, so matching a token later
// needs no text processing. The sounds and alike lists are built from token.keys, which must
// therefore be filled first.
ScriptToken makeScriptToken(const QString& text, int word, bool skippable, bool isLatin) {
    ScriptToken token;
    token.word = word;
    token.keys = SpokenForms::keys(text);
    token.loose = SpokenForms::looseForm(text);
    token.number = SpokenForms::numberValue(text);
    token.skippable = skippable;
    token.isLatin = isLatin;
    token.sounds = Aligner::soundKeys(token.keys);
    token.alike = Aligner::alikeKeys(token.keys);
    return token;
}

// An empty list on either side shares nothing, so tokens without sounds or alike keys fall through
// to the next test in tokenSimilarity.
bool shareElement(const QStringList& a, const QStringList& b) {
    for (const QString& x : a)
        if (b.contains(x)) return true;
    return false;
}

// The display text of the alias found in `word`: the longest, then the first in text order.
const QString* aliasIn(const QString& word, const Aligner::AliasMap& aliases) {
    const QString* best = nullptr;
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it) {
        // An empty display text would be found in every word; it names nothing.
        if (it.key().isEmpty() || !word.contains(it.key())) continue;
        // A QHash has no fixed iteration order, so equal lengths are settled by text order to give
        // the same alias on every run. The returned pointer refers to a key inside the map and
        // holds only while the map is unchanged.
        if (!best || it.key().size() > best->size() || (it.key().size() == best->size() && it.key() < *best))
            best = &it.key();
    }
    return best;
}

// What a reader says for a script word: the word, or the rest of it and its alias's spoken text.
QString readAloudText(const QString& word, const Aligner::AliasMap& aliases) {
    if (aliases.isEmpty()) return word;
    QString rest = UnicodeText::canonical(word);
    const QString* display = aliasIn(rest, aliases);
    if (!display) return word;
    // Removes every occurrence of the display text, while the spoken text is added once. What is
    // left goes first, wherever the alias stood in the word, and trimmed() drops the joining space
    // when nothing is left.
    rest.remove(*display);
    return (rest + QLatin1Char(' ') + aliases.value(*display)).trimmed();
}

}  // namespace

// The fillers pass through the same spokenWords() as a transcript, so they can be compared with
// its normalised pieces; the pieces of one filler are joined back into one string. The set is
// built on the first call and shared afterwards.
const QSet<QString>& Aligner::fillerWords() {
    static const QSet<QString> fillers = [] {
        QSet<QString> result;
        for (const char16_t* word : {u"אה", u"אהה", u"אממ", u"אמ", u"הממ", u"כאילו", u"בעצם", u"um", u"uh", u"eh"})
            result.insert(SpokenForms::spokenWords(QString::fromUtf16(word)).join(QString()));
        return result;
    }();
    return fillers;
}

// Keeps the order of the keys and drops repeats. A sound of one character is left out, because a
// single shared sound is enough for 0.85 in tokenSimilarity.
QStringList Aligner::soundKeys(const QStringList& keys) {
    QStringList result;
    for (const QString& key : keys) {
        const QString sound = SpokenForms::phoneticKey(key);
        if (TextCharacters::characterCount(sound) >= 2 && !result.contains(sound)) result.append(sound);
    }
    return result;
}

// A looser variant of soundKeys: ש is folded into ס after the phonetic key is made, so sounds that
// differ only there become equal. Keys under four characters are skipped, as short words would
// collide too easily under this folding.
QStringList Aligner::alikeKeys(const QStringList& keys) {
    QStringList result;
    for (const QString& key : keys) {
        if (TextCharacters::characterCount(key) < 4) continue;
        QString sound = SpokenForms::phoneticKey(key);
        sound.replace(QChar(u'ש'), QChar(u'ס'));
        if (TextCharacters::characterCount(sound) >= 2 && !result.contains(sound)) result.append(sound);
    }
    return result;
}

// All tokens of a word carry the same index, so a match on any of them leads back to that word. An
// alias takes over the whole word: what surrounds it becomes skippable tokens, and its spoken text
// gives the tokens to be matched.
QList<ScriptToken> Aligner::scriptTokens(const QString& word, int index, const AliasMap& aliases) {
    QList<ScriptToken> tokens;
    // Display texts are looked for under canonical equivalence: the map holds their canonical forms.
    const QString canonicalWord = aliases.isEmpty() ? QString() : UnicodeText::canonical(word);
    if (const QString* display = aliases.isEmpty() ? nullptr : aliasIn(canonicalWord, aliases)) {
        QString rest = canonicalWord;
        rest.remove(*display);
        for (const QString& piece : SpokenForms::spokenWords(rest)) tokens.append(makeScriptToken(piece, index, true, false));
        for (const QString& piece : SpokenForms::spokenWords(aliases.value(*display)))
            tokens.append(makeScriptToken(piece, index, TextCharacters::characterCount(piece) == 1, false));
        return tokens;
    }
    // Words are split at the hyphen and at U+05BE, the Hebrew maqaf.
    const auto isBreak = [](QChar c) { return c == u'-' || c == QChar(0x05BE); };
    qsizetype partStart = 0;
    // Runs one step past the end so that the last part is closed by the same code: in "ab-c" the
    // break at 2 closes "ab" and i = 4 closes "c". The size test must come before word[i] is read.
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i < word.size() && !isBreak(word[i])) continue;
        const QString part = word.mid(partStart, i - partStart);
        partStart = i + 1;
        if (part.isEmpty()) continue;
        const bool latin = TextCharacters::containsAsciiLetter(part);
        if (latin) {
            // A part that can be read letter by letter gives one joined token and one token per
            // letter name. All are skippable, so the reader may say it either way without the
            // other reading holding up the alignment. Only the joined token counts as Latin.
            if (const auto names = SpokenForms::letterNames(part)) {
                QString text;
                const QString lowered = part.toLower();
                for (const QStringView c : TextCharacters::characters(lowered)) {
                    const char32_t first = TextCharacters::firstScalar(c);
                    if (TextCharacters::isLetter(first) || TextCharacters::isNumber(first)) text.append(c);
                }
                tokens.append(makeScriptToken(text, index, true, true));
                for (const QString& name : *names) tokens.append(makeScriptToken(name, index, true, false));
                continue;
            }
        }
        for (const QString& piece : SpokenForms::spokenWords(part))
            tokens.append(makeScriptToken(piece, index, latin || TextCharacters::characterCount(piece) == 1, latin));
    }
    return tokens;
}

Aligner::AliasMap Aligner::aliasMap(const QList<ScriptAlias>& aliases) {
    AliasMap map;
    for (const ScriptAlias& alias : aliases) {
        // Canonically equivalent display texts are one display text, so the first of them wins.
        const QString display = UnicodeText::canonical(alias.display);
        // QHash::insert would replace an earlier value, so the contains() test is what lets the
        // first alias win.
        if (!map.contains(display)) map.insert(display, alias.spoken);
    }
    return map;
}

TrackedScript Aligner::buildTrackedScript(const QList<FormattedLine>& lines, const QList<int>& cueLines,
                                          const QList<ScriptAlias>& scriptAliases) {
    const AliasMap aliases = aliasMap(scriptAliases);
    TrackedScript script;
    const QSet<int> cues(cueLines.begin(), cueLines.end());
    for (int lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const FormattedLine& line = lines[lineIndex];
        // End lines add no words, yet lineIndex still counts them, so word positions keep
        // referring to the caller's list.
        if (line.kind == FormattedLine::Kind::end) continue;
        // Recorded before the line's tokens are added, so it is the index of the cue's first
        // token. A cue line without tokens gets the index of whatever token comes next.
        if (cues.contains(lineIndex)) script.cueTokenStarts.append(int(script.tokens.size()));
        const QString text = line.plainText();
        int inLine = 0;
        for (const QStringView piece : QStringView(text).split(u' ', Qt::SkipEmptyParts)) {
            const QString word = piece.toString();
            // The position goes in first because the word's index is taken from the new size less
            // one. wordPositions and readAloud grow together, one entry per word, even when a word
            // yields no tokens.
            script.wordPositions.append(WordPosition{lineIndex, inLine++});
            script.tokens.append(scriptTokens(word, int(script.wordPositions.size()) - 1, aliases));
            script.readAloud.append(readAloudText(word, aliases));
        }
    }
    return script;
}

QList<SpokenToken> Aligner::spokenTokens(QStringView transcript) {
    QList<SpokenToken> tokens;
    const QStringList pieces = SpokenForms::spokenWords(transcript);
    for (qsizetype k = 0; k < pieces.size();) {
        // A number phrase becomes one token holding its value, with the digits as its text. The
        // loop relies on count being at least 1 to move on.
        if (const auto phrase = SpokenForms::numberPhrase(pieces, k)) {
            tokens.append(SpokenToken(QString::number(phrase->value), phrase->value));
            k += phrase->count;
        } else {
            tokens.append(SpokenToken(pieces[k]));
            k += 1;
        }
    }
    return tokens;
}

// The words are flattened into pieces first, with origins kept parallel to them. If a phrase of
// two pieces starts at k = 3, its token takes origins[3] and k moves on to 5.
QList<std::pair<SpokenToken, int>> Aligner::spokenTokens(const QStringList& words) {
    QStringList pieces;
    QList<int> origins;
    for (int w = 0; w < words.size(); ++w) {
        for (const QString& piece : SpokenForms::spokenWords(words[w])) {
            pieces.append(piece);
            origins.append(w);
        }
    }
    QList<std::pair<SpokenToken, int>> tokens;
    for (qsizetype k = 0; k < pieces.size();) {
        if (const auto phrase = SpokenForms::numberPhrase(pieces, k)) {
            tokens.append({SpokenToken(QString::number(phrase->value), phrase->value), origins[k]});
            k += phrase->count;
        } else {
            tokens.append({SpokenToken(pieces[k]), origins[k]});
            k += 1;
        }
    }
    return tokens;
}

// The tests run from strongest to weakest evidence and the first that applies decides, so their
// order is part of the scoring.
double Aligner::tokenSimilarity(const ScriptToken& s, const SpokenToken& p) {
    // Two numbers are compared by value alone: different values score 0 at once, however alike
    // their spellings are.
    if (s.number && p.number) return *s.number == *p.number ? 1.0 : 0.0;
    if (!s.keys.isEmpty() && !p.keys.isEmpty() && s.keys.front() == p.keys.front()) return 1.0;
    if (shareElement(s.keys, p.keys)) return 0.9;
    if (s.loose == p.loose && TextCharacters::characterCount(s.loose) > 1) return 0.85;
    // Sounds are compared only across scripts, where the spelling cannot agree; the alike forms
    // below serve pairs where neither side is Latin.
    if (s.isLatin != p.isLatin && shareElement(s.sounds, p.sounds)) return 0.85;
    if (!s.isLatin && !p.isLatin && shareElement(s.alike, p.alike)) return 0.78;
    // In words under three characters one differing letter is too large a share for edit-style
    // similarity to mean much.
    if (TextCharacters::characterCount(s.loose) < 3 || TextCharacters::characterCount(p.loose) < 3) return 0.0;
    const double d = SpokenForms::similarity(s.loose, p.loose);
    // Weak scores are cut to 0, so a result is either a match of at least 0.75 or nothing.
    return d >= 0.75 ? d : 0.0;
}
