/*
 * Builds a small project with two real clips and three captions, opens the timeline strip, the
 * timeline player and the caption editor on it, and saves a picture of each. The whole sequence
 * runs once in Hebrew, laid out right to left, and once in English. Each widget loads its pictures
 * in the background, so a grab is taken only after a signal or a fixed wait. Apart from the
 * writing of the clips nothing is asserted, because a person judges the result.
 */
#include "FakeSoundOutput.h"
#include "PlaybackFixtures.h"
#include "StageHarness.h"

#include "Platform/Localization.h"
#include "StudioUI/CaptionEditorView.h"
#include "StudioUI/TimelinePlayer.h"
#include "StudioUI/TimelineStrip.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Pictures of the timeline strip, the timeline player and the caption editor for a person to
// look at; written only when CADENZO_SCREENSHOT_DIR names a folder.
TEST(TimelineScreenshots, stripPlayerAndCaptionEditorInBothLanguages) {
    const QString folder = qEnvironmentVariable("CADENZO_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set CADENZO_SCREENSHOT_DIR to write the pictures";
    QDir().mkpath(folder);
    for (const char* language : {"he", "en"}) {
        Localization::setLanguage(QString::fromLatin1(language));
        // The layout direction does not follow from the language here, so it is set with it, and
        // before any widget is made.
        QApplication::setLayoutDirection(QLatin1String(language) == QLatin1String("he") ? Qt::RightToLeft : Qt::LeftToRight);
        StageHarness h({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        RecordingProject project = h.model->project();
        const QString takes = h.model->store().projectFolder(project.id) + QStringLiteral("/takes");
        QDir().mkpath(takes);
        for (int i = 0; i < 2; ++i) {
            Take take = Take::make(QStringLiteral("takes/%1.mov").arg(i), 2.0, QDateTime::currentDateTimeUtc());
            // The first take is untrimmed and the second starts at 0.3 s and is starred. The third
            // step gets no take, so the strip also shows an empty card.
            take.trimIn = 0.3 * i;
            take.isStarred = i == 1;
            ASSERT_TRUE(MediaFixtures::writeClip(takes + QStringLiteral("/%1.mov").arg(i), 640, 360, 2.0));
            project.steps[i].takes = {take};
        }
        project.steps[0].title = QString::fromUtf8("פתיחה");
        // The captions follow one another without gaps and end at 3.0 s, inside the film of 2.0 +
        // 1.7 = 3.7 s.
        project.captions = {Caption{QUuid::createUuid(), 0.0, 0.8, {QString::fromUtf8("ערב טוב לכולם")}, false, {}},
                            Caption{QUuid::createUuid(), 0.8, 1.6, {QStringLiteral("Welcome to the show")}, true, {}},
                            Caption{QUuid::createUuid(), 1.6, 3.0, {QString::fromUtf8("תודה שבאתם")}, false, {}}};
        h.model->setProject(project);
        h.model->setSelectedStepID(project.steps[1].id);

        TimelineStrip strip(*h.model);
        strip.resize(760, TimelineStrip::kHeight);
        strip.show();
        // The condition is never true, so this simply runs the event loop for the given time and
        // lets the thumbnails arrive.
        TestSupport::waitUntil([&] { return false; }, 1500);
        strip.grab().save(folder + QStringLiteral("/timeline-strip-%1.png").arg(QLatin1String(language)));

        SegmentPlayer::Services services;
        // Returns no sound device at all; the pictures are all that is needed here.
        services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
        TimelinePlayer player(*h.model, services);
        QSignalSpy loaded(&player, &TimelinePlayer::loaded);
        player.show();
        TestSupport::waitUntil([&] { return loaded.count() == 1; });
        TestSupport::waitUntil([&] { return false; }, 800);
        player.grab().save(folder + QStringLiteral("/timeline-player-%1.png").arg(QLatin1String(language)));
        player.close();

        CaptionEditorView editor(*h.model, makeCaptionEditing(*h.model), services, std::make_shared<FakeMotionPreferences>());
        QSignalSpy ready(&editor, &CaptionEditorView::previewLoaded);
        editor.show();
        TestSupport::waitUntil([&] { return ready.count() == 1; });
        // One second lies within the second caption, which runs from 0.8 to 1.6 s, so the preview
        // is grabbed while a caption is due.
        editor.player().seek(1.0);
        TestSupport::waitUntil([&] { return editor.player().shownFrames() > 0; });
        editor.grab().save(folder + QStringLiteral("/caption-editor-%1.png").arg(QLatin1String(language)));
        editor.close();
    }
    // Language and direction belong to the process, so they are set to fixed values for whatever
    // runs after this.
    Localization::setLanguage(QStringLiteral("he"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}
