#pragma once

#include "SpokenToken.h"
#include "TrackedScript.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>
#include <vector>

// The comparable forms of a tracked script, prepared once for the aligner: every text is
// interned to a number, tokens with the same text and Latin flag share one form, and each loose
// form is kept as an array of character codes. similarities() then scores a spoken token
// against a stretch of the script with the same result as Aligner::tokenSimilarity(), each
// distinct form being scored once per spoken token.
class TokenIndex {
public:
    explicit TokenIndex(const TrackedScript& script);

    // A spoken token resolved against the script's texts (−1 for a text the script lacks).
    struct Probe {
        bool hasNumber = false;
        qint64 number = 0;
        bool isLatin = false;
        int firstKey = -1;
        int looseId = -1;
        int looseLength = 0;
        QVarLengthArray<int, 6> keys;
        QVarLengthArray<int, 6> sounds;
        QVarLengthArray<int, 6> alike;
        // One bit per id (id mod 64): lists whose masks do not meet share no element.
        std::uint64_t keyMask = 0, soundMask = 0, alikeMask = 0;
        QVarLengthArray<char32_t, 16> looseChars;
    };

    Probe probe(const SpokenToken& token) const;
    // The similarity of the probe to each script token in [start, end), written to `out`.
    void similarities(const Probe& probe, int start, int end, double* out);
    // The similarity of the probe to one script token.
    double similarity(const Probe& probe, int token) const { return score(m_forms[m_tokenForms[token]], probe); }

    bool skippable(int token) const { return m_skippable[token] != 0; }
    int formCount() const { return int(m_forms.size()); }

private:
    struct Form {
        bool hasNumber = false;
        qint64 number = 0;
        bool isLatin = false;
        int firstKey = -1;
        int looseId = -1;
        int looseLength = 0;
        std::uint32_t keysBegin = 0, keysCount = 0;
        std::uint32_t soundsBegin = 0, soundsCount = 0;
        std::uint32_t alikeBegin = 0, alikeCount = 0;
        std::uint32_t charsBegin = 0;
        std::uint64_t keyMask = 0, soundMask = 0, alikeMask = 0;
    };

    int intern(const QString& text);
    int find(const QString& text) const;
    // One code per character: the scalar, or a number given to a character of several scalars
    // (added to `addTo` when given, else a code that matches nothing).
    template <typename Out>
    void characterCodes(QStringView text, QHash<QString, char32_t>* addTo, Out& out) const;
    double score(const Form& form, const Probe& probe) const;

    QHash<QString, int> m_ids;
    QHash<QString, char32_t> m_clusterCodes;  // characters of more than one scalar
    std::vector<Form> m_forms;
    std::vector<int> m_idPool;
    std::vector<char32_t> m_charPool;
    std::vector<int> m_tokenForms;
    std::vector<unsigned char> m_skippable;
    // Scores of the current probe by form, valid where the stamp is the current one.
    std::vector<std::uint32_t> m_memoStamp;
    std::vector<double> m_memoValue;
    std::uint32_t m_stamp = 0;
};
