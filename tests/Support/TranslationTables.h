#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

// Checks one area's translation tables (Resources/Translations/<language>/<area>.json): English
// and Hebrew have the same keys, and each text keeps the specifiers its key names, so formatting
// fills it in every language.
inline void expectBothLanguagesMatch(const QString& area) {
    auto table = [&area](const char* language) {
        QFile file(QStringLiteral(":/Translations/%1/%2.json").arg(QLatin1String(language), area));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language << " " << area.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject english = table("en");
    const QJsonObject hebrew = table("he");
    EXPECT_EQ(english.keys(), hebrew.keys()) << area.toStdString();
    for (const QString& key : english.keys()) {
        for (const QString& specifier : {QStringLiteral("%lld"), QStringLiteral("%@")}) {
            EXPECT_EQ(english.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
            EXPECT_EQ(hebrew.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
        }
    }
}
