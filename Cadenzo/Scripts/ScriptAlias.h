#pragma once

#include <QHashFunctions>
#include <QString>

// A text as written in a script and shown on the prompter (`display`), and what the
// presenter says instead (`spoken`), which the voice follower matches.
struct ScriptAlias {
    QString display;
    QString spoken;

    // Both texts compare as Unicode text (canonically equivalent texts are equal).
    friend bool operator==(const ScriptAlias& a, const ScriptAlias& b);
};

// Over both texts together, consistent with ==.
size_t qHash(const ScriptAlias& alias, size_t seed = 0);
