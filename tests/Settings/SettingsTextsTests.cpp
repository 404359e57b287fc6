#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Settings/SettingsView.h"

#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

QJsonObject table(const char* language) {
    QFile file(QStringLiteral(":/Translations/%1/Settings.json").arg(QLatin1String(language)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every text a person can read on the settings window with all its rows shown.
QStringList shownTexts(SettingsView& view) {
    QStringList texts{view.windowTitle()};
    for (QLabel* label : view.findChildren<QLabel*>()) texts.append(label->text());
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) texts.append(button->text());
    for (QComboBox* picker : view.findChildren<QComboBox*>())
        for (int i = 0; i < picker->count(); ++i) texts.append(picker->itemText(i));
    for (QLineEdit* field : view.findChildren<QLineEdit*>()) texts.append(field->placeholderText());
    return texts;
}

}  // namespace

TEST(SettingsTexts, bothLanguagesHaveEveryKeyWithItsSpecifiersAndTheHebrewIsHebrew) {
    const QJsonObject english = table("en");
    const QJsonObject hebrew = table("he");
    EXPECT_EQ(english.keys(), hebrew.keys());
    static const QRegularExpression hebrewLetter(QStringLiteral("[\\x{05D0}-\\x{05EA}]"));
    for (const QString& key : english.keys()) {
        for (const QString& specifier : {QStringLiteral("%lld"), QStringLiteral("%@")}) {
            EXPECT_EQ(english.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
            EXPECT_EQ(hebrew.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
        }
        EXPECT_TRUE(hebrew.value(key).toString().contains(hebrewLetter)) << key.toStdString();
    }
}

// A key missing from a table shows itself on screen: no text of any pane may look like one.
TEST(SettingsTexts, everyTextTheWindowShowsIsFoundInBothLanguages) {
    static const QRegularExpression looksLikeAKey(QStringLiteral("^[a-z]+(\\.[A-Za-z]+)+( .*)?$"));
    for (const char* language : {"en", "he"}) {
        const InterfaceLanguage interface(language);
        SettingsFakes fakes;
        // An untitled script in the pin's picker, whose title is a text of its own.
        fakes.library.add(Script{QUuid::createUuid(), QString(), QString(), TextDirection::rtl, {}, {}, {}});
        SettingsEnvironment environment = fakes.environment();
        environment.showOnboarding = [] {};
        SettingsView view({GeneralSettings::tab(environment), PrompterSettingsPane::tab(environment), HotkeySettings::tab(environment)});
        for (int tag : view.tags()) view.setTab(tag);
        for (const QString& text : shownTexts(view)) EXPECT_FALSE(looksLikeAKey.match(text).hasMatch()) << language << ": " << text.toStdString();
        for (int tag : view.tags()) {
            view.setTab(tag);
            EXPECT_FALSE(looksLikeAKey.match(view.windowTitle()).hasMatch()) << language << ": " << view.windowTitle().toStdString();
        }
    }
}
