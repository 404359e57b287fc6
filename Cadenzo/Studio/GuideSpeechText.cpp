/*
 * Turns a step's marked-up text into plain words to speak by merging two alias lists and
 * substituting them one after another over the whole text, so later aliases also see what earlier
 * ones wrote.
 */
#include "GuideSpeechText.h"

#include "Scripts/ScriptMarkup.h"

#include <algorithm>

QString guideSpeechText(const QString& text, const QList<ScriptAlias>& aliases) {
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(text);
    QString spoken = parsed.paragraphs.join(QLatin1Char('\n'));

    QList<ScriptAlias> all;
    QStringList seen;
    for (const ScriptAlias& alias : parsed.aliases + aliases) {
        const QString key = alias.display.normalized(QString::NormalizationForm_C);
        // An empty display text would be "found" between every two characters.
        if (key.isEmpty() || seen.contains(key)) continue;
        seen << key;
        all << alias;
    }
    // Counts code points, not UTF-16 units; equal lengths keep their merged order.
    const auto characters = [](const QString& s) { return s.toUcs4().size(); };
    std::stable_sort(all.begin(), all.end(), [&](const ScriptAlias& a, const ScriptAlias& b) {
        return characters(a.display) > characters(b.display);
    });
    for (const ScriptAlias& alias : std::as_const(all)) spoken.replace(alias.display, alias.spoken, Qt::CaseSensitive);
    return spoken;
}
