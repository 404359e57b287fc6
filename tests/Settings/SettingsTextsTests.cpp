/*
 * Checks the wording of the settings window from three sides: the translation tables against each
 * other, the texts of the finished window against the shape of a key, and the README against the
 * labels it quotes. The first and last read the tables straight from the resources, which lets
 * them compare both languages without switching the interface. The window test does switch it, and
 * builds all seven panes on fakes anew for each language.
 */
#include "Settings/DeckSettingsPane.h"
#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrivacySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Settings/RemoteSettingsPane.h"
#include "Settings/SettingsView.h"
#include "Settings/TrackingEngineSection.h"
#include "Settings/VoiceSettingsPane.h"

#include "../SlideControl/RemoteServerFixture.h"
#include "FakeCaptureExclusion.h"
#include "FakeDeckSource.h"
#include "FakeRunningApplications.h"
#include "FakeScreenGrab.h"
#include "FakeSpeechModels.h"
#include "SettingsFakes.h"

#include "Audio/VoiceInput.h"
#include "Platform/ScriptedAudioBackend.h"
#include "SlideControl/DeckSync.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// The tables of the settings window's own texts.
const char* const kTables[] = {"Settings", "VoiceSettings", "DeckSettings", "RemoteSettings", "PrivacySettings"};

// A file that cannot be opened fails the test but does not stop it, since a function returning a
// value cannot use ASSERT. The result is then an empty object, as it also is for text that is not
// valid JSON.
QJsonObject table(const char* name, const char* language) {
    QFile file(QStringLiteral(":/Translations/%1/%2.json").arg(QLatin1String(language), QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name << " " << language;
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every text a person can read on the settings window with all its rows shown.
QStringList shownTexts(SettingsView& view) {
    // The title is that of the tab now selected, so it covers one pane. The child searches below
    // go through all levels and include hidden widgets.
    QStringList texts{view.windowTitle()};
    for (QLabel* label : view.findChildren<QLabel*>()) texts.append(label->text());
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) texts.append(button->text());
    // A list shows one option until it is opened, so its items are read one by one.
    for (QComboBox* picker : view.findChildren<QComboBox*>())
        for (int i = 0; i < picker->count(); ++i) texts.append(picker->itemText(i));
    // The placeholder is the interface's own text, while the content of a field belongs to the
    // user.
    for (QLineEdit* field : view.findChildren<QLineEdit*>()) texts.append(field->placeholderText());
    return texts;
}

}  // namespace

TEST(SettingsTexts, bothLanguagesHaveEveryKeyWithItsSpecifiersAndTheHebrewIsHebrew) {
    static const QRegularExpression hebrewLetter(QStringLiteral("[\\x{05D0}-\\x{05EA}]"));
    for (const char* name : kTables) {
        SCOPED_TRACE(name);
        const QJsonObject english = table(name, "en");
        const QJsonObject hebrew = table(name, "he");
        // QJsonObject returns its keys sorted, so the order in the files does not matter and a key
        // found in one language alone makes the lists differ.
        EXPECT_EQ(english.keys(), hebrew.keys());
        for (const QString& key : english.keys()) {
            for (const QString& specifier : {QStringLiteral("%lld"), QStringLiteral("%@")}) {
                // The key itself names the values its text takes: "settings.fontSize %lld" holds
                // one %lld, so both translations need exactly one. With fewer the number would not
                // appear, with more a specifier would stay unfilled. Their order is not compared.
                EXPECT_EQ(english.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
                EXPECT_EQ(hebrew.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
            }
            // One Hebrew letter is enough. This finds English text copied into the Hebrew table,
            // while names in Latin letters may still stand within a sentence.
            EXPECT_TRUE(hebrew.value(key).toString().contains(hebrewLetter)) << key.toStdString();
        }
    }
}

// A key missing from a table shows itself on screen: no text of any pane may look like one.
TEST(SettingsTexts, everyTextTheWindowShowsIsFoundInBothLanguages) {
    // Matches words joined by dots with the first in small letters, and optionally a space and
    // more after them. The last part catches a missing key that takes a value, such as
    // "settings.fontSize 18", while "Font size: 18" does not match.
    static const QRegularExpression looksLikeAKey(QStringLiteral("^[a-z]+(\\.[A-Za-z]+)+( .*)?$"));
    for (const char* language : {"en", "he"}) {
        // Comes before the panes because they look up their texts as they are built. Its
        // destructor sets Hebrew again at the end of each round.
        const InterfaceLanguage interface(language);
        SettingsFakes fakes;
        // An untitled script in the pin's picker, whose title is a text of its own.
        fakes.library.add(Script{QUuid::createUuid(), QString(), QString(), TextDirection::rtl, {}, {}, {}});
        SettingsEnvironment environment = fakes.environment();
        environment.showOnboarding = [] {};
        // The voice, slides, remote and privacy panes on their fakes.
        auto backend = std::make_shared<ScriptedAudioBackend>();
        backend->setDevices({{1, QStringLiteral("monitor"), QStringLiteral("Monitor of Speakers"), 2, true}}, 1u);
        VoiceInput voice(backend, fakes.clock);
        FakeSpeechModels models;
        models.states.insert(QStringLiteral("small"), SpeechModels::State::ready());
        DeckSync::Services deckServices;
        deckServices.clock = fakes.clock;
        deckServices.applications = std::make_shared<FakeRunningApplications>();
        deckServices.powerPoint = std::make_shared<FakeDeckSource>(QStringLiteral("PowerPoint"), QStringLiteral("pp"));
        deckServices.keynote = std::make_shared<FakeDeckSource>(QStringLiteral("Keynote"), QStringLiteral("kn"));
        DeckSync deck(deckServices);
        RemoteServerFixture remote;
        FakeCaptureExclusion exclusion;
        // Without support the privacy pane sets the note that explains why its switch is off,
        // which brings that text into the check.
        exclusion.supported = false;
        FakeScreenGrab grab;
        environment.voice = &voice;
        environment.models = &models;
        environment.clock = fakes.clock;
        environment.deck = &deck;
        environment.remote = [&remote] { return remote.server.get(); };
        environment.captureExclusion = &exclusion;
        environment.screenGrab = &grab;
        // Built after the services its panes point to, so it is destroyed before them. A service
        // declared below this line would be gone while the panes still exist.
        SettingsView view({GeneralSettings::tab(environment), PrompterSettingsPane::tab(environment), VoiceSettingsPane::tab(environment),
                           DeckSettingsPane::tab(environment), RemoteSettingsPane::tab(environment), HotkeySettings::tab(environment),
                           PrivacySettings::tab(environment)});
        // Each tab is opened once before any text is collected, so that texts a pane sets on
        // opening are there too.
        for (int tag : view.tags()) view.setTab(tag);
        // The speech models go by names of their own, one of them with a dot.
        QStringList names;
        for (const WhisperModel& model : WhisperModel::all()) names.append(TrackingEngineSection::displayName(model));
        // A match is excused only if the whole text equals a model's name; a key that merely
        // contains such a name still fails.
        for (const QString& text : shownTexts(view))
            EXPECT_FALSE(looksLikeAKey.match(text).hasMatch() && !names.contains(text)) << language << ": " << text.toStdString();
        // A second round is needed for the titles alone, as the title follows the selected tab and
        // the collection above saw just the last one.
        for (int tag : view.tags()) {
            view.setTab(tag);
            EXPECT_FALSE(looksLikeAKey.match(view.windowTitle()).hasMatch()) << language << ": " << view.windowTitle().toStdString();
        }
    }
}

// A new home starts in Hebrew whatever the desktop's language: the README tells a new user so,
// and names the way to another language by the labels both interfaces show on it.
TEST(SettingsTexts, theReadmeNamesTheWayOutOfHebrewByTheLabelsOnIt) {
    QFile file(TestSupport::sourceFolder() + QStringLiteral("/README.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString readme = QString::fromUtf8(file.readAll());
    // The README is wrapped, so a line break may fall inside a label. Turning each run of white
    // space into one space lets a label of several words be found.
    readme.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    const qsizetype start = readme.indexOf(QStringLiteral("starts in Hebrew"));
    ASSERT_GE(start, 0);
    // The search is limited to the stretch from this phrase up to the install command. A label
    // that appears elsewhere in the README would not help a reader at this point.
    const QString paragraph = readme.mid(start, readme.indexOf(QStringLiteral("`make install`"), start) - start);
    EXPECT_TRUE(paragraph.contains(QStringLiteral("LANG=en_US.UTF-8")));
    struct Label { const char* table; const char* key; };
    const Label kLabels[] = {{"Menus", "menu.file"},          {"Settings", "menu.settings"},    {"Settings", "settings.general"},
                             {"Settings", "settings.language"}, {"Settings", "settings.language.relaunch"}};
    for (const char* language : {"en", "he"})
        for (const Label& label : kLabels) {
            // Both languages are looked up, ten labels in all, because the reader sees the Hebrew
            // ones first and needs the English ones to know what they mean.
            const QString text = table(label.table, language).value(QLatin1String(label.key)).toString();
            // Every string contains the empty one, so without this check a key missing from its
            // table would pass the search below.
            EXPECT_FALSE(text.isEmpty()) << label.key;
            EXPECT_TRUE(paragraph.contains(text)) << language << ": " << text.toStdString();
        }
    // The option that follows the desktop's language has to be named in English only, unlike the
    // labels above.
    EXPECT_TRUE(paragraph.contains(table("Settings", "en").value(QLatin1String("settings.language.system")).toString()));
}
