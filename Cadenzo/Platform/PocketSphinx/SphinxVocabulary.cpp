#include "SphinxVocabulary.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>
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

QByteArray logText(double probability) {
    return QByteArray::number(probability > 0.0 ? std::log10(probability) : -99.0, 'f', 6);
}

}  // namespace

namespace SphinxVocabulary {

QStringList words(const QStringList& text) {
    QStringList out;
    for (const QString& piece : text) {
        QString word;
        bool letter = false;
        auto flush = [&] {
            while (word.startsWith(QLatin1Char('\''))) word.remove(0, 1);
            while (word.endsWith(QLatin1Char('\''))) word.chop(1);
            if (letter && !word.isEmpty()) out << word;
            word.clear();
            letter = false;
        };
        for (QChar c : piece.toLower()) {
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
                word += c;
                letter = true;
            } else if (c == QLatin1Char('\'') || c == QChar(0x2019)) {
                word += QLatin1Char('\'');
            } else if (c.isDigit()) {
                word += c;  // a token with a digit is left out below
            } else {
                flush();
            }
        }
        flush();
    }
    // Tokens that mix digits in are not words the dictionary knows.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const QString& w) {
                                 return std::any_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); });
                             }),
              out.end());
    return out;
}

QByteArray arpa(const QStringList& sequence) {
    QStringList tokens;
    tokens << QStringLiteral("<s>") << sequence << QStringLiteral("</s>");
    std::map<QString, double> unigram;
    std::map<std::pair<QString, QString>, double> bigram;
    std::map<std::tuple<QString, QString, QString>, double> trigram;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (i > 0) unigram[tokens[i]] += 1.0;
        if (i >= 1) bigram[{tokens[i - 1], tokens[i]}] += 1.0;
        if (i >= 2) trigram[{tokens[i - 2], tokens[i - 1], tokens[i]}] += 1.0;
    }
    // Unigrams with one added to every count, so no word of the script is unlikely.
    double total = 0.0;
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
    for (const auto& [key, c] : bigram) p2[key] = (c - kDiscount) / contextCount[key.first];
    auto backoff1 = [&](const QString& a) {
        if (!contextCount.count(a)) return 1.0;
        const double left = kDiscount * contextTypes[a] / contextCount[a];
        const double rest = 1.0 - seenUnigramMass[a];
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
    auto backoff2 = [&](const std::pair<QString, QString>& ab) {
        const double left = kDiscount * pairTypes[ab] / pairCount[ab];
        const double rest = 1.0 - seenBigramMass[ab];
        return rest > 1e-9 ? left / rest : 1.0;
    };

    QByteArray out;
    out += "\\data\\\n";
    out += "ngram 1=" + QByteArray::number(qsizetype(unigram.size() + 1)) + "\n";
    out += "ngram 2=" + QByteArray::number(qsizetype(bigram.size())) + "\n";
    out += "ngram 3=" + QByteArray::number(qsizetype(trigram.size())) + "\n\n\\1-grams:\n";
    out += "-99.000000 <s> " + logText(backoff1(QStringLiteral("<s>"))) + "\n";
    for (const auto& [w, p] : p1) out += logText(p) + " " + w.toUtf8() + " " + logText(backoff1(w)) + "\n";
    out += "\n\\2-grams:\n";
    for (const auto& [key, p] : p2) {
        out += logText(p) + " " + key.first.toUtf8() + " " + key.second.toUtf8();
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

QByteArray dictionary(const QStringList& sequence, const QHash<QString, QStringList>& known, const Pronouncer& derive,
                      QStringList* missing) {
    QByteArray out;
    QSet<QString> done;
    for (const QString& word : sequence) {
        if (done.contains(word)) continue;
        done.insert(word);
        const auto entries = known.constFind(word);
        if (entries != known.constEnd() && !entries->isEmpty()) {
            for (const QString& line : *entries) out += line.toUtf8() + "\n";
            continue;
        }
        const std::optional<QString> phones = derive ? derive(word) : std::nullopt;
        if (phones && !phones->isEmpty()) {
            out += word.toUtf8() + " " + phones->toUtf8() + "\n";
        } else if (missing) {
            *missing << word;
        }
    }
    return out;
}

QHash<QString, QStringList> lookUp(const QString& dictionaryPath, const QStringList& wanted) {
    QHash<QString, QStringList> found;
    const QSet<QString> want(wanted.begin(), wanted.end());
    QFile file(dictionaryPath);
    if (!file.open(QIODevice::ReadOnly)) return found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        QByteArray head = line.left(space);
        const qsizetype variant = head.indexOf('(');
        const QString word = QString::fromUtf8(variant > 0 ? head.left(variant) : head);
        if (want.contains(word)) found[word] << QString::fromUtf8(line);
    }
    return found;
}

std::optional<QString> fliteLetterToSound(const QString& word) {
    static std::mutex lock;
    static cst_lexicon* lexicon = nullptr;
    std::lock_guard guard(lock);
    if (!lexicon) lexicon = cmu_lex_init();
    if (!lexicon) return std::nullopt;
    const QByteArray spelled = word.toUtf8();
    cst_val* phones = lex_lookup(lexicon, spelled.constData(), nullptr, nullptr);
    QStringList out;
    for (const cst_val* p = phones; p; p = val_cdr(p)) {
        QString phone = QString::fromUtf8(val_string(val_car(p))).toUpper();
        while (!phone.isEmpty() && phone.back().isDigit()) phone.chop(1);
        if (phone == QLatin1String("PAU") || phone.isEmpty()) continue;
        // Flite's reduced vowels have no model of their own here.
        if (phone == QLatin1String("AX")) phone = QStringLiteral("AH");
        if (phone == QLatin1String("AXR")) phone = QStringLiteral("ER");
        out << phone;
    }
    if (phones) delete_val(phones);
    if (out.isEmpty()) return std::nullopt;
    return out.join(QLatin1Char(' '));
}

}  // namespace SphinxVocabulary
