/*
 * Finds interface texts by key in Hebrew or English tables read from JSON resources, and fills
 * arguments into their patterns. text() and textIn() both go through lookUp(), which loads a
 * language's table on first use and keeps it in the one shared Tables object. Its mutex guards the
 * current language as well as the tables.
 */
#include "Localization.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

namespace Localization {
namespace {

struct Tables {
    QMutex lock;
    QString language = QStringLiteral("he");
    QHash<QString, QHash<QString, QString>> byLanguage;
};

Tables& tables() {
    static Tables t;
    return t;
}

QHash<QString, QString> loadTable(const QString& code) {
    QHash<QString, QString> table;
    QDir dir(QStringLiteral(":/Translations/") + code);
    const auto files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // Files are read in name order, so a key defined in two of them keeps the later file's
        // value. A value that is not a string becomes empty text.
        for (auto it = object.begin(); it != object.end(); ++it) table.insert(it.key(), it.value().toString());
    }
    return table;
}

}  // namespace

void setLanguage(const QString& code) {
    Tables& t = tables();
    QMutexLocker locker(&t.lock);
    // The match is exact: "en-US" would select Hebrew here, so regional codes go through
    // interfaceLanguageFor() first.
    t.language = code == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("he");
}

QString language() {
    Tables& t = tables();
    QMutexLocker locker(&t.lock);
    return t.language;
}

QString interfaceLanguageFor(const QStringList& preferred) {
    // The first entry with a known prefix decides: "fr-FR", "en-US", "he-IL" gives "en".
    for (const QString& entry : preferred) {
        if (entry.startsWith(QLatin1String("he"))) return QStringLiteral("he");
        if (entry.startsWith(QLatin1String("en"))) return QStringLiteral("en");
    }
    return QStringLiteral("he");
}

namespace {

// The caller holds t.lock, because a first lookup inserts the loaded table. An unknown key is
// returned as its own text.
QString lookUp(Tables& t, const QString& language, const QString& key) {
    auto found = t.byLanguage.find(language);
    if (found == t.byLanguage.end()) found = t.byLanguage.insert(language, loadTable(language));
    const auto entry = found->constFind(key);
    return entry == found->constEnd() ? key : *entry;
}

}  // namespace

QString text(const QString& key) {
    Tables& t = tables();
    QMutexLocker locker(&t.lock);
    return lookUp(t, t.language, key);
}

QString textIn(const QString& language, const QString& key) {
    Tables& t = tables();
    QMutexLocker locker(&t.lock);
    return lookUp(t, language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("he"), key);
}

QString substitute(const QString& pattern, const QStringList& args) {
    static const QRegularExpression specifier(QStringLiteral("%(?:(\\d+)\\$)?(@|lld|llu|ld|lu|d|u|s|%)"));
    QString out;
    qsizetype last = 0;
    int next = 0;
    auto it = specifier.globalMatch(pattern);
    while (it.hasNext()) {
        const auto match = it.next();
        out += pattern.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        if (match.captured(2) == QLatin1String("%")) {
            out += QLatin1Char('%');
            continue;
        }
        // A numbered specifier does not advance the counter: "%2$@ %@" with a and b gives "b a".
        // An index outside args adds nothing to the output.
        const int index = match.captured(1).isEmpty() ? next++ : match.captured(1).toInt() - 1;
        if (index >= 0 && index < args.size()) out += args[index];
    }
    out += pattern.mid(last);
    return out;
}

QString format(const QString& key, const QStringList& args) { return substitute(text(key), args); }

}  // namespace Localization
