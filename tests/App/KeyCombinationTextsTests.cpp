// Key combinations named inside the Hebrew texts: each stands in a left-to-right isolate, so it
// reads in a right-to-left interface exactly as it reads on its own, keys and symbols in their
// order, whatever text surrounds it.
#include "VisualOrder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "Ctrl+Alt+Return", "Ctrl+,", "Ctrl+Alt+=", "Shift+F5": modifiers joined by "+" to a key name
// or to one symbol.
const QRegularExpression kCombination(
    QStringLiteral("(?:(?:Ctrl|Alt|Shift|Meta|Super)\\+)+(?:[A-Za-z][A-Za-z0-9]*|[^\\s\\x{2066}-\\x{2069}])"));

}  // namespace

TEST(KeyCombinationTexts, everyCombinationInEveryHebrewTextIsIsolatedAndReadsLeftToRight) {
    const QDir tables(QStringLiteral(":/Translations/he"));
    const QStringList files = tables.entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    int combinations = 0;
    for (const QString& name : files) {
        QFile file(tables.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (auto entry = table.begin(); entry != table.end(); ++entry) {
            const QString text = entry.value().toString();
            for (auto match = kCombination.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                const QString keys = found.captured();
                ++combinations;
                const bool isolated = found.capturedStart() > 0 && text.at(found.capturedStart() - 1) == QChar(0x2066) &&
                                      found.capturedEnd() < text.size() && text.at(found.capturedEnd()) == QChar(0x2069);
                EXPECT_TRUE(isolated) << name.toStdString() << " " << entry.key().toStdString() << ": " << keys.toStdString();
                EXPECT_TRUE(VisualOrder::showsLeftToRight(text, keys))
                    << name.toStdString() << " " << entry.key().toStdString() << ": " << keys.toStdString() << " shows as "
                    << VisualOrder::shown(text).toStdString();
            }
        }
    }
    EXPECT_GT(combinations, 0) << "the tables name key combinations";
}
