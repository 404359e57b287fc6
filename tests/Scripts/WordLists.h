#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Words of many languages from the word lists of Debian's test-only packages (tools/deps/
// test-tools.txt): the hunspell and myspell dictionaries, one for each language and writing
// system; for Japanese the entries of mecab-ipadic; for Chinese jieba's dictionary, its words
// in traditional characters through ICU's Hans-Hant transliteration; Korean from hunspell-ko.
namespace WordLists {

struct WordList {
    QString language;       // a tag: "fr", "sr-Latn", "zh-Hant", "ja"
    QString locale;         // ICU's name of it: casing and punctuation
    QString writingSystem;  // ISO 15924 code of its words: "Latn", "Cyrl", "Jpan", "Hans", "Hang"
    QString source;         // the file the words come from
    std::vector<QString> words;
};

// A sample of up to `sampleSize` distinct words of every list installed, drawn with `seed` from
// its entries; sorted by tag. Empty where no package is installed.
std::vector<WordList> load(std::uint64_t seed, int sampleSize);

// The word of a line of a hunspell .dic file: what stands before the affix flags ('/') or the
// fields after a tab or a space; none where the entry escapes a slash.
std::optional<QByteArray> dicEntryWord(QByteArrayView line);

// The encoding an .aff file names in its SET line (wherever it stands, a space or a tab after
// SET), as ICU names it; ISO-8859-1 where none.
QByteArray affEncoding(const QByteArray& aff);

}  // namespace WordLists
