/*
 * Puts a table of update settings through Updater::canCreateController and passes each answer on
 * to UpdateCommands::commandKeys, so both are checked as one chain. The single accepted row has a
 * text feed starting with lower-case https plus a non-empty text key, and the update command is
 * listed for that row alone.
 */
#include "App/UpdateCommands.h"
#include "App/Updater.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(Updater, anUpdaterNeedsAnHttpsFeedAndAPublicKey) {
    const QString feed = QLatin1String(Updater::kFeedURLKey);
    const QString key = QLatin1String(Updater::kPublicKeyKey);
    struct Case { const char* name; QVariantMap info; bool expected; };
    // Apart from the empty map, each rejected row spoils or omits one value. QVariant can convert
    // a QUrl or a QByteArray to a string, so a check that merely converted would accept the two
    // not-text rows.
    const Case cases[] = {
        {"nothing", {}, false},
        {"no-feed", {{key, QStringLiteral("cHVibGlj")}}, false},
        {"http-feed", {{feed, QStringLiteral("http://updates.example/appcast.xml")}, {key, QStringLiteral("cHVibGlj")}}, false},
        {"no-key", {{feed, QStringLiteral("https://updates.example/appcast.xml")}}, false},
        {"empty-key", {{feed, QStringLiteral("https://updates.example/appcast.xml")}, {key, QString()}}, false},
        {"feed-not-text", {{feed, QUrl(QStringLiteral("https://updates.example/a.xml"))}, {key, QStringLiteral("cHVibGlj")}}, false},
        {"key-not-text", {{feed, QStringLiteral("https://updates.example/a.xml")}, {key, QByteArray("cHVibGlj")}}, false},
        {"upper-case-scheme", {{feed, QStringLiteral("HTTPS://updates.example/a.xml")}, {key, QStringLiteral("cHVibGlj")}}, false},
        {"both-valid", {{feed, QStringLiteral("https://updates.example/appcast.xml")}, {key, QStringLiteral("cHVibGlj")}}, true},
    };
    for (const auto& c : cases) {
        const bool created = Updater::canCreateController(c.info);
        EXPECT_EQ(created, c.expected) << c.name;
        EXPECT_EQ(UpdateCommands::commandKeys(created),
                  c.expected ? QStringList{QStringLiteral("updates.check")} : QStringList{})
            << c.name;
    }
}
