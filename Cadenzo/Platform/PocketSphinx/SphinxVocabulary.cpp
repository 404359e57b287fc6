/*
 * Prepares what a decoder needs to follow a script: the word list as a message body, an ARPA
 * language model of the word order, and a pronunciation dictionary. The functions chain: `decode`
 * restores the words that `encode` wrote, `sequence` gives `arpa` its input, and `lookupWords`
 * names what `lookUp` fetches from a dictionary file as the `known` table of `dictionary`.
 * `fliteLetterToSound` fits the `derive` parameter, for words that table lacks. It alone keeps
 * state between calls, a lexicon behind a lock.
 */
#include "SphinxVocabulary.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <vector>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

extern "C" {
#include <flite/cst_lexicon.h>
#include <flite/cst_val.h>
// Flite's US English lexicon (libflite_cmulex); its header is not installed.
cst_lexicon* cmu_lex_init(void);
}

namespace {

// Discount taken from every seen n-gram count and handed to the lower order.
constexpr double kDiscount = 0.1;
// Larger for <s>, which is followed once by one word: 0.1 would leave that word 0.9 and the rest
// of the script almost nothing.
constexpr double kStartDiscount = 0.5;

// The logarithm of 0 is minus infinity, which the file cannot hold; ARPA files write -99 for it. A
// probability of 0.5 becomes -0.301030.
QByteArray logText(double probability) {
    return QByteArray::number(probability > 0.0 ? std::log10(probability) : -99.0, 'f', 6);
}

}  // namespace

namespace SphinxVocabulary {

QByteArray encode(const QList<RecognitionWord>& words) {
    // Tabs separate fields and newlines separate words, so neither may occur inside a field. A
    // text changed here now holds a space, and `decode` leaves it out.
    const auto clean = [](QString text) {
        text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    };
    QByteArray out;
    for (const RecognitionWord& word : words) {
        QStringList fields{clean(word.text)};
        for (const QString& form : word.forms) fields << clean(form);
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

QList<RecognitionWord> decode(const QByteArray& body) {
    QList<RecognitionWord> words;
    for (const QByteArray& line : body.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // A split gives at least one field even for an empty line, so front() is valid. The empty
        // piece after the body's last newline is then dropped as unusable.
        const QString& text = fields.front();
        const bool usable = !text.isEmpty() && !text.startsWith(QLatin1Char('<')) && !text.startsWith(QLatin1Char('[')) &&
                            std::none_of(text.begin(), text.end(), [](QChar c) {
                                return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')');
                            });
        if (!usable) continue;
        RecognitionWord word{text, {}};
        // Blank forms are dropped because `dictionary` uses an empty form to mean the text as it
        // is spelt.
        for (qsizetype k = 1; k < fields.size(); ++k)
            if (!fields[k].simplified().isEmpty()) word.forms << fields[k].simplified();
        words << word;
    }
    return words;
}

QStringList sequence(const QList<RecognitionWord>& words) {
    QStringList out;
    out.reserve(words.size());
    for (const RecognitionWord& word : words) out << word.text;
    return out;
}

// Works from the lowest order up, since each back-off weight needs the finished probabilities of
// the order below. For the script "a b a" the tokens are <s> a b a </s>, the example used in the
// steps below.
QByteArray arpa(const QStringList& sequence) {
    QStringList tokens;
    tokens << QStringLiteral("<s>") << sequence << QStringLiteral("</s>");
    std::map<QString, double> unigram;
    std::map<std::pair<QString, QString>, double> bigram;
    std::map<std::tuple<QString, QString, QString>, double> trigram;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        // <s> is only ever a context, not a word to predict, so it gets no unigram count and takes
        // no share of the total.
        if (i > 0) unigram[tokens[i]] += 1.0;
        if (i >= 1) bigram[{tokens[i - 1], tokens[i]}] += 1.0;
        if (i >= 2) trigram[{tokens[i - 2], tokens[i - 1], tokens[i]}] += 1.0;
    }
    // Unigrams with one added to every count, so no word of the script is unlikely.
    double total = 0.0;
    // In the example a counts 2, b and </s> 1 each, so the total is 3 + 2 + 2 = 7 and a gets 3/7,
    // b and </s> 2/7 each.
    for (const auto& [w, c] : unigram) total += c + 1.0;
    std::map<QString, double> p1;
    for (const auto& [w, c] : unigram) p1[w] = (c + 1.0) / total;

    // Bigrams: discounted counts; the mass taken goes to the unigrams through the back-off weight.
    std::map<QString, double> contextCount, contextTypes, seenUnigramMass;
    for (const auto& [key, c] : bigram) {
        contextCount[key.first] += c;
        contextTypes[key.first] += 1.0;
        seenUnigramMass[key.first] += p1[key.second];
    }
    std::map<std::pair<QString, QString>, double> p2;
    // Every utterance starts with <s>: a reading most often starts with the script's first word,
    // but each pause starts an utterance too, wherever the reader is. The first word keeps half
    // of what follows <s>; the other half goes to every word by its unigram.
    const auto discount = [](const QString& a) { return a == QLatin1String("<s>") ? kStartDiscount : kDiscount; };
    // In the example a is followed once by b and once by </s>, so each gets (1 - 0.1) / 2 = 0.45,
    // which leaves 0.1 for words not seen after a.
    for (const auto& [key, c] : bigram) p2[key] = (c - discount(key.first)) / contextCount[key.first];
    // Scales the unigrams of the unseen followers so that they share exactly the mass taken. After
    // a, 0.1 is left and the unseen unigrams sum to 3/7, so the weight is about 0.233. A word that
    // starts no bigram, such as </s>, has nothing to scale and gets 1.
    auto backoff1 = [&](const QString& a) {
        if (!contextCount.count(a)) return 1.0;
        const double left = discount(a) * contextTypes[a] / contextCount[a];
        const double rest = 1.0 - seenUnigramMass[a];
        // With an empty sequence </s> holds all the unigram mass and follows <s>, so `rest` is 0
        // and the division must be avoided.
        return rest > 1e-9 ? left / rest : 1.0;
    };
    auto bigramProbability = [&](const QString& a, const QString& b) {
        auto found = p2.find({a, b});
        return found != p2.end() ? found->second : backoff1(a) * p1[b];
    };

    std::map<std::pair<QString, QString>, double> pairCount, pairTypes, seenBigramMass;
    for (const auto& [key, c] : trigram) {
        const auto& [a, b, w] = key;
        pairCount[{a, b}] += c;
        pairTypes[{a, b}] += 1.0;
        seenBigramMass[{a, b}] += bigramProbability(b, w);
    }
    // The same scheme one order up: the seen followers are weighed by their bigram probabilities.
    // Call it only for pairs that begin a trigram, as others have a count of 0 to divide by.
    auto backoff2 = [&](const std::pair<QString, QString>& ab) {
        const double left = kDiscount * pairTypes[ab] / pairCount[ab];
        const double rest = 1.0 - seenBigramMass[ab];
        return rest > 1e-9 ? left / rest : 1.0;
    };

    QByteArray out;
    out += "\\data\\\n";
    // The counts must match the lists below; the added one is <s>, written by hand because it is
    // not in `unigram`.
    out += "ngram 1=" + QByteArray::number(qsizetype(unigram.size() + 1)) + "\n";
    out += "ngram 2=" + QByteArray::number(qsizetype(bigram.size())) + "\n";
    out += "ngram 3=" + QByteArray::number(qsizetype(trigram.size())) + "\n\n\\1-grams:\n";
    out += "-99.000000 <s> " + logText(backoff1(QStringLiteral("<s>"))) + "\n";
    for (const auto& [w, p] : p1) out += logText(p) + " " + w.toUtf8() + " " + logText(backoff1(w)) + "\n";
    out += "\n\\2-grams:\n";
    for (const auto& [key, p] : p2) {
        out += logText(p) + " " + key.first.toUtf8() + " " + key.second.toUtf8();
        // A pair ending in </s> begins no trigram; ARPA allows its weight to be left out.
        if (pairCount.count(key)) out += " " + logText(backoff2(key));
        out += "\n";
    }
    out += "\n\\3-grams:\n";
    for (const auto& [key, c] : trigram) {
        const auto& [a, b, w] = key;
        out += logText((c - kDiscount) / pairCount[{a, b}]) + " " + a.toUtf8() + " " + b.toUtf8() + " " + w.toUtf8() +
               "\n";
    }
    out += "\n\\end\\\n";
    return out;
}

std::optional<QString> letterName(QChar letter) {
    static const char* const names[26] = {"EY",     "B IY", "S IY", "D IY", "IY",   "EH F", "JH IY", "EY CH", "AY",
                                          "JH EY",  "K EY", "EH L", "EH M", "EH N", "OW",   "P IY",  "K Y UW", "AA R",
                                          "EH S",   "T IY", "Y UW", "V IY", "D AH B AH L Y UW", "EH K S", "W AY", "Z IY"};
    // The range check after lowering the case keeps the index within the 26 names, which must stay
    // in alphabetical order.
    const char16_t c = letter.toLower().unicode();
    if (c < u'a' || c > u'z') return std::nullopt;
    return QString::fromLatin1(names[c - u'a']);
}

namespace {

// At most this many pronunciations of one word, over all its forms.
constexpr qsizetype kMostPronunciations = 8;

// The phones of every entry `known` has for a word.
QStringList knownPhones(const QHash<QString, QStringList>& known, const QString& word) {
    // Cutting at the first space also removes a variant mark such as "(2)", which belongs to the
    // head of the line.
    QStringList phones;
    for (const QString& line : known.value(word)) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0) phones << line.mid(space + 1).simplified();
    }
    return phones;
}

// The pronunciations of one word of a form (of a letter's name where `letters` holds).
QStringList wordPhones(const QString& word, bool letters, const QHash<QString, QStringList>& known,
                       const SphinxVocabulary::Pronouncer& derive) {
    // Without `letters` a text such as "a" is looked up as a word; within a form it is the
    // letter's name, "EY".
    if (letters && word.size() == 1)
        if (const auto name = SphinxVocabulary::letterName(word[0])) return {*name};
    if (letters && word.size() == 3 && word.endsWith(QLatin1String("'s"))) {
        if (const auto name = SphinxVocabulary::letterName(word[0])) {
            // A name that ends in a hissing sound needs a vowel before the ending: "x's" gives "EH
            // K S IH Z", while "b's" gives "B IY Z".
            const bool hissing = name->endsWith(QLatin1String(" S")) || name->endsWith(QLatin1String(" CH")) ||
                                 name->startsWith(QLatin1String("Z "));
            return {*name + (hissing ? QStringLiteral(" IH Z") : QStringLiteral(" Z"))};
        }
    }
    QStringList phones = knownPhones(known, word);
    if (phones.isEmpty() && derive)
        if (const auto derived = derive(word); derived && !derived->isEmpty()) phones << *derived;
    return phones;
}

// Pronunciations of a form: the words' first pronunciations, then their second ones, and so on.
QStringList formPhones(const QString& form, bool letters, const QHash<QString, QStringList>& known,
                       const SphinxVocabulary::Pronouncer& derive) {
    std::vector<QStringList> each;
    for (const QString& word : form.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QStringList phones = wordPhones(word, letters, known, derive);
        // One word without phones drops the whole form, since the rest alone would be the sound of
        // a different phrase.
        if (phones.isEmpty()) return {};
        each.push_back(phones);
    }
    if (each.empty()) return {};
    qsizetype variants = 1;
    for (const QStringList& phones : each) variants = std::max(variants, phones.size());
    QStringList out;
    // Variants are paired by rank, not combined in every way, which would multiply with each word.
    // Words with 2 and 3 pronunciations give 3 lines, the first word repeating its second one in
    // the last.
    for (qsizetype k = 0; k < std::min<qsizetype>(variants, 3); ++k) {
        QStringList joined;
        for (const QStringList& phones : each) joined << phones[std::min(k, phones.size() - 1)];
        out << joined.join(QLatin1Char(' '));
    }
    return out;
}

}  // namespace

QByteArray dictionary(const QList<RecognitionWord>& words, const QHash<QString, QStringList>& known,
                      const Pronouncer& derive, QStringList* missing) {
    // Every form of every occurrence of a text; the text itself where an occurrence has none.
    QStringList order;
    // The hash has no fixed order, so `order` keeps the texts as they first appear and makes the
    // output repeatable.
    QHash<QString, QStringList> forms;
    for (const RecognitionWord& word : words) {
        if (!forms.contains(word.text)) order << word.text;
        QStringList& said = forms[word.text];
        // An occurrence without forms adds an empty one, so the spelt reading is kept even when
        // other occurrences of the text have forms.
        for (const QString& form : word.forms.isEmpty() ? QStringList{QString()} : word.forms)
            if (!said.contains(form)) said << form;
    }
    QByteArray out;
    for (const QString& text : order) {
        QStringList pronunciations;
        for (const QString& form : forms.value(text)) {
            // A form is spoken words (letters by their names); no form: the text as spelt.
            const QStringList phones = form.isEmpty() ? wordPhones(text, false, known, derive)
                                                      : formPhones(form, true, known, derive);
            for (const QString& p : phones)
                if (!pronunciations.contains(p) && pronunciations.size() < kMostPronunciations) pronunciations << p;
        }
        if (pronunciations.isEmpty()) {
            if (missing) *missing << text;
            continue;
        }
        for (qsizetype k = 0; k < pronunciations.size(); ++k) {
            out += text.toUtf8();
            // The first pronunciation has the bare word as its head and later ones count from 2,
            // so each head in the dictionary is distinct.
            if (k > 0) out += "(" + QByteArray::number(k + 1) + ")";
            out += " " + pronunciations[k].toUtf8() + "\n";
        }
    }
    return out;
}

QStringList lookupWords(const QList<RecognitionWord>& words) {
    // The set removes repeats; the list made from it has no fixed order.
    QSet<QString> wanted;
    for (const RecognitionWord& word : words) {
        wanted.insert(word.text);
        for (const QString& form : word.forms)
            for (const QString& w : form.split(QLatin1Char(' '), Qt::SkipEmptyParts)) wanted.insert(w);
    }
    return QStringList(wanted.begin(), wanted.end());
}

QHash<QString, QStringList> lookUp(const QString& dictionaryPath, const QStringList& wanted) {
    QHash<QString, QStringList> found;
    const QSet<QString> want(wanted.begin(), wanted.end());
    QFile file(dictionaryPath);
    // A file that cannot be opened looks like one without the wanted words, so `dictionary` then
    // relies on `derive`.
    if (!file.open(QIODevice::ReadOnly)) return found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        QByteArray head = line.left(space);
        const qsizetype variant = head.indexOf('(');
        // "word(2)" is filed under "word", so all variants gather under one key; the line itself
        // is kept whole for `knownPhones` to cut.
        const QString word = QString::fromUtf8(variant > 0 ? head.left(variant) : head);
        if (want.contains(word)) found[word] << QString::fromUtf8(line);
    }
    return found;
}

std::optional<QString> fliteLetterToSound(const QString& word) {
    static std::mutex lock;
    static cst_lexicon* lexicon = nullptr;
    // Held for the whole call, so both the creation of the shared lexicon and its use happen one
    // thread at a time. The lexicon is kept for later calls.
    std::lock_guard guard(lock);
    if (!lexicon) lexicon = cmu_lex_init();
    if (!lexicon) return std::nullopt;
    const QByteArray spelled = word.toUtf8();
    cst_val* phones = lex_lookup(lexicon, spelled.constData(), nullptr, nullptr);
    QStringList out;
    for (const cst_val* p = phones; p; p = val_cdr(p)) {
        // Flite writes phones in lower case and may add a stress digit: "ey1" becomes "EY" once
        // the digit is cut off.
        QString phone = QString::fromUtf8(val_string(val_car(p))).toUpper();
        while (!phone.isEmpty() && phone.back().isDigit()) phone.chop(1);
        if (phone == QLatin1String("PAU") || phone.isEmpty()) continue;
        // Flite's reduced vowels have no model of their own here.
        if (phone == QLatin1String("AX")) phone = QStringLiteral("AH");
        if (phone == QLatin1String("AXR")) phone = QStringLiteral("ER");
        out << phone;
    }
    // The looked-up list belongs to the caller. Its phones have been copied into `out` by now, so
    // it can be freed.
    if (phones) delete_val(phones);
    if (out.isEmpty()) return std::nullopt;
    return out.join(QLatin1Char(' '));
}

}  // namespace SphinxVocabulary
