/*
 * Fills each set from a short list through one helper; as function-local statics they are built
 * once even when first calls come from several threads.
 */
#include "TextCharacterSets.h"

namespace TextCharacterSets {
namespace {

// Each entry is one UTF-16 unit, so a character above U+FFFF cannot be listed.
QSet<QString> makeSet(std::initializer_list<char16_t> characters) {
    QSet<QString> set;
    for (char16_t c : characters) set.insert(QString(QChar(c)));
    return set;
}

}  // namespace

const QSet<QString>& leadingSymbols() {
    static const QSet<QString> set = makeSet({u'+', u'$', u'\u20AC', u'\u00A3', u'#', u'@'});
    return set;
}

const QSet<QString>& trailingSymbols() {
    static const QSet<QString> set = makeSet({u'%', u'\u00B0', u'\u2030'});
    return set;
}

const QSet<QString>& breakPunctuation() {
    static const QSet<QString> set =
        makeSet({u'.', u',', u';', u':', u'!', u'?', u'\u2026', u'-', u'\u2013', u'\u2014', u')'});
    return set;
}

}  // namespace TextCharacterSets
