#pragma once

#include "AppTestServices.h"
#include "FakeGlobalShortcuts.h"
#include "RecordingScriptStore.h"

#include "App/AppModel.h"
#include "App/Hotkeys.h"
#include "App/MainView.h"
#include "Platform/Localization.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterEngine.h"
#include "TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

// An app model on fake windows over one selected script of three sections, the second without
// a name, each several lines long; steady scrolling without a countdown; and the eight hotkeys
// declared on fake global shortcuts. What the menus, the hotkeys and the control bar act on.
struct CommandsFixture : ::testing::Test {
    AppTestServices fakes;
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    FakeGlobalShortcuts shortcuts;
    std::unique_ptr<AppModel> app;

    static QString section(const QString& heading, int number) {
        QStringList words;
        for (int i = 0; i < 14; ++i) words.append(QStringLiteral("s%1w%2").arg(number).arg(i));
        return heading + QLatin1Char('\n') + words.join(QLatin1Char(' '));
    }
    static Script talk() {
        const QDateTime when(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        const QString body = QStringList{section(QStringLiteral("## Intro"), 0), section(QStringLiteral("##"), 1),
                                         section(QStringLiteral("## Q&A"), 2)}
                                 .join(QLatin1Char('\n'));
        return Script{QUuid::createUuid(), QStringLiteral("Talk"), body, TextDirection::ltr, {}, when, when};
    }

    void SetUp() override { start(); }
    // A fresh model over the script, with the settings above.
    void start() {
        app.reset();
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QSettings settings;
        settings.setValue(QStringLiteral("voice.scrollMode"), false);
        settings.setValue(QStringLiteral("prompter.countdown"), 0);
        store->stored = {talk()};
        app = std::make_unique<AppModel>(store, fakes.services());
        Hotkeys::declareHotkeys(shortcuts);
    }
    void TearDown() override { TestSupport::clearSettings(); }

    // The library window joined to the app model at its usual size, as the program builds it.
    std::unique_ptr<MainView> showLibraryWindow(Dialogs& dialogs, PowerState& power) {
        auto view = std::make_unique<MainView>(app->library(), dialogs, power, fakes.clock);
        view->attachApp(*app, &shortcuts);
        view->resize(1100, 700);
        view->show();
        return view;
    }

    PrompterController& prompter() { return app->prompter(); }
    PrompterEngine& engine() { return app->prompter().engine(); }
    int cueStart(int cue) { return engine().cueStarts().at(cue); }
};
