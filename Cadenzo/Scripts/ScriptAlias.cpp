/*
 * Equality and hashing both work on Unicode text rather than raw code units, so equal aliases hash
 * equal.
 */
#include "ScriptAlias.h"

#include "UnicodeText.h"

bool operator==(const ScriptAlias& a, const ScriptAlias& b) {
    return UnicodeText::equal(a.display, b.display) && UnicodeText::equal(a.spoken, b.spoken);
}

size_t qHash(const ScriptAlias& alias, size_t seed) {
    return qHashMulti(seed, UnicodeText::canonical(alias.display), UnicodeText::canonical(alias.spoken));
}
