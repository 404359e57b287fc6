/*
 * Tests the timeline from its smallest parts upwards: the arithmetic of the trim bar, the bar
 * itself, the thumbnails, the texts and drop rules, the strip of cards, and the two player sheets.
 * Widgets are driven with real mouse, key and drop events, and the result is read from the model
 * or from their signals. Thumbnails and films load on other threads, so those tests wait for a
 * result and also check that one arriving too late is dropped. Playback runs on a fake clock and a
 * fake sound device: PlayerServices moves the first, and the tests play the second by hand.
 * StripHarness and FilmHarness prepare the projects these widgets show.
 */
#include "FakeSoundOutput.h"
#include "HostileTakes.h"
#include "PlaybackFixtures.h"
#include "StageHarness.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaSamples.h"
#include "StudioUI/PlayerView.h"
#include "StudioUI/StepCard.h"
#include "StudioUI/TakePlayer.h"
#include "StudioUI/TakeThumbnail.h"
#include "StudioUI/TimelineContent.h"
#include "StudioUI/TimelinePlayer.h"
#include "StudioUI/TimelineStrip.h"
#include "StudioUI/TrimBar.h"
#include "StudioUI/TrimBarGeometry.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using Phase = StudioModel::Phase;
using namespace PlaybackFixtures;

// A take without trimOut is kept to its end. The random name keeps the files of different takes
// apart.
Take take(double duration, double trimIn = 0.0, std::optional<double> trimOut = std::nullopt, bool starred = false) {
    Take t = Take::make(QStringLiteral("takes/%1.mov").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
                        duration, QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    t.trimIn = trimIn;
    t.trimOut = trimOut;
    t.isStarred = starred;
    return t;
}

// --- trim bar ---

TEST(TrimBarGeometry, pointsStayInTheTakeAndAtLeastAThirdOfASecondApart) {
    // The bar's scale has a floor of 0.1 s, so a take without length does not lead to a division
    // by zero when a position is turned into a time.
    EXPECT_EQ(TrimBarGeometry::scaleSeconds(0.0), 0.1);
    EXPECT_EQ(TrimBarGeometry::scaleSeconds(0.05), 0.1);
    EXPECT_EQ(TrimBarGeometry::scaleSeconds(8.0), 8.0);

    struct Case {
        const char* name;
        bool inHandle;
        double x;       // on a bar 200 pt wide showing 10 s
        double other;   // the other point
        double expected;
    };
    // A position becomes x / 200 * 10 seconds, so 50 gives 2.5. It is held within the take, and
    // after that the distance of 0.3 s from the other point is applied: x = 190 would be 9.5 but
    // the out point at 8.0 allows only 7.7. Because the distance is applied last, it wins over the
    // ends of the take, which gives -0.1 and 10.2 in the two extreme cases.
    const Case cases[] = {
        {"in handle to the middle", true, 50, 8.0, 2.5},
        {"in handle left of the bar", true, -30, 8.0, 0.0},
        {"in handle past the out point", true, 190, 8.0, 7.7},
        {"in handle with the out point before 0.3 s", true, 0, 0.2, -0.1},
        {"out handle to the middle", false, 100, 1.0, 5.0},
        {"out handle past the right end", false, 260, 1.0, 10.0},
        {"out handle past the in point", false, 10, 4.0, 4.3},
        {"out handle with the in point near the end", false, 200, 9.9, 10.2},
    };
    for (const Case& c : cases) {
        const double got = c.inHandle ? TrimBarGeometry::dragIn(c.x, 200, 10, c.other)
                                      : TrimBarGeometry::dragOut(c.x, 200, 10, c.other);
        EXPECT_NEAR(got, c.expected, 1e-9) << c.name;
    }
    // 0.01 s would be only 0.2 pt wide on this bar, too thin to see, so the minimum applies. The 5
    // s below are half of the bar.
    EXPECT_EQ(TrimBarGeometry::keptWidth(5.0, 5.01, 200, 10), 4.0);  // never narrower than 4 pt
    EXPECT_EQ(TrimBarGeometry::keptWidth(2.0, 7.0, 200, 10), 100.0);
}

TEST(TrimBar, aDragMovesOnlyTheBarAndReportsOnceAtItsEnd) {
    QWidget host;
    host.setLayoutDirection(Qt::RightToLeft);  // the bar still runs left to right
    // The bar is a child of host but lives on the stack. Declared after host, it is destroyed
    // first and so host does not try to delete it.
    TrimBar bar(take(10.0), &host);
    bar.setGeometry(0, 0, 200, 14);
    host.show();
    QSignalSpy changed(&bar, &TrimBar::trimChanged);

    EXPECT_EQ(bar.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(bar.trimOut(), 10.0) << "no out point: the end of the take";
    EXPECT_EQ(bar.outHandleRect().center().x(), 200.0);
    EXPECT_EQ(bar.inHandleRect().center().x(), 0.0);

    // A press that moves less than 10 pt changes nothing and calls nothing.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(198, 7));
    QTest::mouseMove(&bar, QPoint(191, 7));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(191, 7));
    EXPECT_EQ(bar.trimOut(), 10.0);
    EXPECT_EQ(changed.count(), 0);

    // The out handle dragged to the middle, in several steps: one report at the end.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(198, 7));
    // The last position counts as it stands, x = 100 of 200 being 5.0 s, and not as a distance
    // from the press at 198.
    for (const int x : {180, 150, 120, 100}) QTest::mouseMove(&bar, QPoint(x, 7));
    EXPECT_NEAR(bar.trimOut(), 5.0, 1e-9);
    // The bar already shows the new point, but while the button is down nobody is told, so one
    // drag cannot cause a whole series of saves.
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(100, 7));
    ASSERT_EQ(changed.count(), 1);
    // The report carries both points, including the in point that was not moved.
    EXPECT_EQ(changed[0][0].toDouble(), 0.0);
    EXPECT_NEAR(changed[0][1].toDouble(), 5.0, 1e-9);
    EXPECT_EQ(bar.take().trimOut, std::nullopt) << "the take changes only through the model";

    // The stored take coming back sets the points again.
    bar.setTake(take(10.0, 1.0, 6.0));
    EXPECT_EQ(bar.trimIn(), 1.0);
    EXPECT_EQ(bar.trimOut(), 6.0);
    // 1.0 s lies at 20 pt and 6.0 s at 120 pt, so the kept part is 100 pt wide.
    EXPECT_EQ(bar.keptRect(), QRectF(20, 0, 100, 14));
}

// --- thumbnail ---

TEST(TakeThumbnail, showsTheUprightFrameAndKeepsItWhenTheNextFileCannotBeRead) {
    const QString root = TestSupport::freshFolder(QStringLiteral("thumbnails"));
    const QString turned = root + QStringLiteral("/turned.mov");
    // The clip is stored as 640 x 360 with a rotation of 270 degrees. Shown upright it is 360 x
    // 640, and the thumbnail of 90 x 160 is a quarter of that; an ignored rotation would give a
    // wide picture.
    ASSERT_TRUE(writeNumberedClip(turned, 1.0, false, 640, 360, 270));

    TakeThumbnail tile(turned);
    tile.resize(180, 40);
    EXPECT_TRUE(tile.image().isNull());
    tile.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tile.image().isNull(); }));
    EXPECT_EQ(tile.image().size(), QSize(90, 160));
    // The clip's frames carry their number, so the picture tells which moment was decoded: 0.3 s
    // into the file.
    EXPECT_EQ(frameNumber(tile.image()), frameAt(0.3));

    tile.setUrl(root + QStringLiteral("/missing.mov"));
    // Waiting for the picture would not do, as the old one is still there; the end of loading is
    // the only sign that the missing file was tried.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tile.isLoading(); }));
    EXPECT_EQ(tile.image().size(), QSize(90, 160)) << "the frame shown before stays";
}

TEST(TakeThumbnail, aFrameThatComesAfterTheTileMovedOnIsDropped) {
    // The first file's frame is held back until the second file's frame has been shown.
    QSemaphore release;
    // Two plain colours tell the files apart by a single pixel.
    QImage first(8, 8, QImage::Format_RGB32);
    first.fill(Qt::red);
    QImage second(8, 8, QImage::Format_RGB32);
    second.fill(Qt::blue);
    TakeThumbnail tile(QStringLiteral("first"), [&](const QString& path) -> std::optional<QImage> {
        if (path == QStringLiteral("first")) {
            // The semaphore starts without permits, so the decoder thread stays here until the
            // test releases one. The second file is decoded meanwhile, which needs room for
            // another decoder beside this one.
            release.acquire();
            return first;
        }
        return second;
    });
    tile.show();
    tile.setUrl(QStringLiteral("second"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tile.image().isNull(); }));
    EXPECT_EQ(tile.image().pixelColor(0, 0), QColor(Qt::blue));
    release.release();
    // The late frame travels in two steps: the decoder thread has to finish, then its result has
    // to be delivered by the event loop. Only after both does an unchanged picture prove that it
    // was dropped. The wait also keeps the loader from using local variables that are gone.
    TakeThumbnail::decoders().waitForDone(2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile.image().pixelColor(0, 0), QColor(Qt::blue)) << "the late frame of the first file is not shown";

    // A tile hidden before its frame arrives drops it too.
    TakeThumbnail hidden(QStringLiteral("first"), [&](const QString&) -> std::optional<QImage> {
        // The first permit has been used up by then, so this loader blocks again until the next
        // release.
        release.acquire();
        return first;
    });
    hidden.show();
    // Hidden right after being shown, while the loader cannot have delivered anything. The release
    // comes afterwards, so the frame is sure to arrive at a hidden tile.
    hidden.hide();
    release.release();
    TakeThumbnail::decoders().waitForDone(2000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hidden.image().isNull());
    QSignalSpy clicked(&tile, &TakeThumbnail::clicked);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TakeThumbnail, aStripOfTilesDecodesOnlyAFewPicturesAtOnce) {
    // Eight tiles whose pictures are held back until the test lets them go.
    QSemaphore release;
    // Counts the loaders that are inside at this moment. They run on several threads at once,
    // hence the atomic.
    std::atomic<int> decoding{0};
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Declared after the semaphore, the counter and the picture, because the loaders in the tiles
    // refer to all three. Widgets cannot be moved, so the vector holds pointers.
    std::vector<std::unique_ptr<TakeThumbnail>> tiles;
    for (int i = 0; i < 8; ++i) {
        tiles.push_back(std::make_unique<TakeThumbnail>(QStringLiteral("take%1").arg(i), [&](const QString&) {
            ++decoding;
            release.acquire();
            --decoding;
            return std::optional<QImage>(picture);
        }));
        tiles.back()->show();
    }
    // Should the ASSERT below leave the test early, the guard still hands out eight permits.
    // Otherwise the blocked loaders would occupy the shared decoder threads for good.
    auto letGo = qScopeGuard([&] { release.release(8); });
    // Waits for the limit to be reached, then a little longer so that any loader beyond it would
    // have had time to start. Only then is the exact number compared; comparing at once would miss
    // an overrun.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return decoding.load() >= TakeThumbnail::kDecodedAtOnce; }));
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(decoding.load(), TakeThumbnail::kDecodedAtOnce);
    // From here on the permits are given by hand, because the tiles must receive their pictures
    // before the test ends. The guard would only act when the test is left.
    letGo.dismiss();
    // One permit for each of the eight tiles. The ones still queued find theirs waiting when their
    // turn comes, so all eight pictures must arrive.
    release.release(8);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) { return !tile->image().isNull(); });
    }));
}

// --- timeline strip ---

TEST(TimelineContent, keptLengthTakeNumberAndMenuTitles) {
    struct Case {
        const char* name;
        Take take;
        const char* text;
    };
    // The kept length is the out point, or the duration without one, minus the in point, with one
    // decimal: 4.0 - 1.25 = 2.75 reads "2.8". An in point behind the end would give -1.0 and is
    // shown as "0.0".
    const Case cases[] = {
        {"no out point", take(4.0, 1.25), "2.8"},
        {"out point", take(4.0, 0.5, 2.0), "1.5"},
        {"in point past the end", take(2.0, 3.0), "0.0"},
        {"nothing kept", take(0.0), "0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimelineContent::keptLengthText(c.take), QLatin1String(c.text)) << c.name;

    RecordingStep step = RecordingStep::make(QStringLiteral("Intro"), QStringLiteral("Hello."));
    step.takes = {take(1.0), take(1.0, 0, std::nullopt, true)};
    // Numbers start at 1, so the take at index 1 is number 2. An id that belongs to no take falls
    // back to 1 instead of failing.
    EXPECT_EQ(TimelineContent::takeNumber(step, step.takes[1].id), 2);
    EXPECT_EQ(TimelineContent::takeNumber(step, QUuid::createUuid()), 1);
    const QStringList titles = TimelineContent::takeMenuTitles(step);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0], Localization::format(QStringLiteral("studio.take.number %lld"), 1));
    // The star is part of the title text, added after the number of a starred take.
    EXPECT_EQ(titles[1], Localization::format(QStringLiteral("studio.take.number %lld"), 2) + QStringLiteral(" \u2605"));
}

TEST(TimelineContent, aDropMovesTheFirstItemsStepNextToTheTarget) {
    QList<RecordingStep> steps;
    for (const char* name : {"A", "B", "C", "D"}) steps << RecordingStep::make(QLatin1String(name), QString());
    // The text a dragged card carries for step i, its id as written by dragText().
    auto id = [&](int i) { return TimelineContent::dragText(steps[i].id); };
    struct Case {
        const char* name;
        QStringList items;
        int target;
        std::optional<TimelineContent::Move> expected;
    };
    // A Move holds the index the step comes from and the index in front of which it is inserted,
    // counted before it is taken out. Moving right therefore gives target + 1: A on C is {0, 3}
    // and leads to B, C, A, D. Moving left, or onto itself, gives the target's own index. Only the
    // first item is looked at, so a valid id behind an invalid one does not help. Letter case is
    // ignored, but braces around the id are refused.
    const Case cases[] = {
        {"A on C: after C", {id(0)}, 2, TimelineContent::Move{0, 3}},
        {"D on B: in front of B", {id(3)}, 1, TimelineContent::Move{3, 1}},
        {"B on itself", {id(1)}, 1, TimelineContent::Move{1, 1}},
        {"lower-case text", {id(0).toLower()}, 1, TimelineContent::Move{0, 2}},
        {"only the first item counts", {id(2), id(0)}, 3, TimelineContent::Move{2, 4}},
        {"no item", {}, 1, std::nullopt},
        {"text that is no UUID", {QStringLiteral("hello")}, 1, std::nullopt},
        {"a UUID in braces", {steps[0].id.toString()}, 1, std::nullopt},
        {"a UUID of no step", {TimelineContent::dragText(QUuid::createUuid())}, 1, std::nullopt},
        {"first item no UUID, second one", {QStringLiteral("x"), id(0)}, 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TimelineContent::dropMove(steps, c.items, steps[c.target].id), c.expected) << c.name;
}

// A studio whose steps are A, B, C, D; B has two takes, the others none.
struct StripHarness : StageHarness {
    // Passes the texts to the base class, then edits the finished project once and hands it back,
    // so a strip made afterwards sees titles and takes from the start.
    StripHarness() : StageHarness({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
        RecordingProject project = model->project();
        for (int i = 0; i < 4; ++i) project.steps[i].title = QString(QChar(u'A' + i));
        // Neither file exists on disk. The cards need only the numbers: lengths of 3.0 and 4.0 -
        // 0.5 = 3.5 s.
        project.steps[1].takes = {take(3.0), take(4.0, 0.5)};
        project.steps[1].selectedTakeID = QUuid::createUuid();  // matches no take: the last is shown
        model->setProject(project);
    }
    // The titles in their present order, which makes the result of a drop readable as a list of
    // letters.
    QStringList order() const {
        QStringList titles;
        for (const RecordingStep& step : model->project().steps) titles << step.title;
        return titles;
    }
};

TEST(TimelineStrip, cardsShowTheirStepsDisplayedTake) {
    StripHarness h;
    TimelineStrip strip(*h.model);
    strip.resize(900, TimelineStrip::kHeight);
    strip.show();
    ASSERT_EQ(strip.cards().size(), 4);
    // These card pointers are used throughout the test, also after the model has changed. That
    // works because the strip keeps its cards when the steps stay the same, as checked further
    // down.
    StepCard* a = strip.cards()[0];
    StepCard* b = strip.cards()[1];
    EXPECT_EQ(a->titleLabel()->text(), QStringLiteral("A"));
    EXPECT_TRUE(a->noTakeLabel()->isVisible());
    EXPECT_FALSE(a->keptLabel()->isVisible());
    EXPECT_FALSE(a->thumbnail()->isVisible());
    EXPECT_FALSE(a->trimBar()->isVisible());
    EXPECT_EQ(a->width(), StepCard::kWidth);

    EXPECT_FALSE(b->noTakeLabel()->isVisible());
    // The selection matches no take, so the last one counts as displayed: number 2, with 3.5 s
    // kept.
    EXPECT_EQ(b->keptLabel()->text(), QStringLiteral("3.5"));
    EXPECT_EQ(b->takeMenuButton()->text(), Localization::format(QStringLiteral("studio.take.number %lld"), 2));
    EXPECT_EQ(b->thumbnail()->url(), *h.model->url(h.model->project().steps[1].takes[1]));
    EXPECT_EQ(b->trimBar()->trimIn(), 0.5);
    EXPECT_EQ(b->starButton()->property("symbol").toString(), QStringLiteral("star"));

    // Choosing the first take in the menu shows it; the cards stay the same widgets.
    const QList<QAction*> items = b->takeMenuButton()->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    // Choosing from the menu writes the selection into the project, and the card is updated from
    // there rather than directly by the menu.
    items[0]->trigger();
    EXPECT_EQ(h.model->project().steps[1].selectedTakeID, h.model->project().steps[1].takes[0].id);
    EXPECT_EQ(strip.cards()[1], b);
    EXPECT_EQ(b->keptLabel()->text(), QStringLiteral("3.0"));
    EXPECT_EQ(b->takeMenuButton()->text(), Localization::format(QStringLiteral("studio.take.number %lld"), 1));
}

TEST(TimelineStrip, aClickSelectsOnlyWhileIdle) {
    StripHarness h;
    TimelineStrip strip(*h.model);
    strip.resize(900, TimelineStrip::kHeight);
    strip.show();
    // A baseline for the prompter, so that only what the click shows is counted.
    const auto shownBefore = h.prompter->shown.size();
    QTest::mouseClick(strip.cards()[2], Qt::LeftButton, {}, QPoint(100, 120));
    EXPECT_EQ(h.model->selectedStepID(), h.model->project().steps[2].id);
    EXPECT_EQ(h.prompter->shown.size(), shownBefore + 1);

    h.model->record();
    ASSERT_EQ(h.model->phase(), Phase::guiding(std::nullopt));
    const auto shownDuring = h.prompter->shown.size();
    // The same kind of click as before, on another card. The selection must stay on the third
    // step, because changing it would change the text being read during the take.
    QTest::mouseClick(strip.cards()[3], Qt::LeftButton, {}, QPoint(100, 120));
    EXPECT_EQ(h.model->selectedStepID(), h.model->project().steps[2].id) << "a take runs: the click does nothing";
    EXPECT_EQ(h.prompter->shown.size(), shownDuring);
    h.model->stop();
    h.synthesizer->reportStopped();
}

TEST(TimelineStrip, dropsReorderTheStepsAndRefuseOtherText) {
    StripHarness h;
    TimelineStrip strip(*h.model);
    strip.show();
    // Cards are looked up by title each time, since every successful drop changes their positions
    // and an index or an old pointer might then mean another card.
    auto card = [&](const QString& title) {
        for (StepCard* c : strip.cards())
            if (c->titleLabel()->text() == title) return c;
        return static_cast<StepCard*>(nullptr);
    };
    // Calls the card's own drop handling with plain text and returns whether it was accepted, with
    // no need for a running drag.
    auto dropOn = [&](const QString& target, const QString& text) {
        QMimeData data;
        data.setText(text);
        return card(target)->drop(data);
    };
    std::unique_ptr<QMimeData> dragged(card(QStringLiteral("A"))->dragData());
    EXPECT_EQ(dragged->text(), TimelineContent::dragText(h.model->project().steps[0].id));

    // A moves from index 0 to behind C, so A, B, C, D becomes B, C, A, D.
    EXPECT_TRUE(dropOn(QStringLiteral("C"), dragged->text()));
    EXPECT_EQ(h.order(), (QStringList{"B", "C", "A", "D"}));
    EXPECT_EQ(strip.cards()[2]->titleLabel()->text(), QStringLiteral("A"));

    // D is still last after the first drop. B now stands at index 0, to the left of D, so D is
    // inserted in front of it.
    const auto stepD = TimelineContent::dragText(h.model->project().steps[3].id);
    EXPECT_TRUE(dropOn(QStringLiteral("B"), stepD));
    EXPECT_EQ(h.order(), (QStringList{"D", "B", "C", "A"}));

    h.clock->advance(1);
    // Counted just before the drop, so the saves of the earlier moves are not included.
    const int saves = h.saves;
    EXPECT_TRUE(dropOn(QStringLiteral("B"), TimelineContent::dragText(h.model->project().steps[1].id)));
    EXPECT_EQ(h.order(), (QStringList{"D", "B", "C", "A"}));
    EXPECT_EQ(h.saves, saves + 1) << "a card dropped on itself still saves";

    h.clock->advance(1);
    EXPECT_FALSE(dropOn(QStringLiteral("B"), QStringLiteral("Hello from another program")));
    // A valid id on a later line does not rescue the text: what comes first decides.
    EXPECT_FALSE(dropOn(QStringLiteral("B"), QStringLiteral("not a uuid\n") + stepD));
    EXPECT_EQ(h.order(), (QStringList{"D", "B", "C", "A"}));
    EXPECT_EQ(h.saves, saves + 1);

    // The drop event itself: refused text is ignored, so the drag source learns it failed.
    QMimeData refused;
    refused.setText(QStringLiteral("hello"));
    // Goes through the widget's event handler instead of drop(), because the accepted flag of the
    // event is what the drag source gets to see.
    QDropEvent event(QPointF(10, 10), Qt::MoveAction, &refused, Qt::LeftButton, {});
    QCoreApplication::sendEvent(card(QStringLiteral("C")), &event);
    EXPECT_FALSE(event.isAccepted());
}

TEST(TimelineStrip, takeButtonsStarPlayDeleteAndTrimOncePerDrag) {
    StripHarness h;
    TimelineStrip strip(*h.model);
    strip.resize(900, TimelineStrip::kHeight);
    strip.show();
    StepCard* b = strip.cards()[1];
    // Copies taken before anything is clicked, so later checks compare with the ids and not with a
    // project that has changed meanwhile.
    const RecordingStep step = h.model->project().steps[1];
    const Take shown = step.takes[1];

    QSignalSpy played(&strip, &TimelineStrip::playRequested);
    QSignalSpy deleted(&strip, &TimelineStrip::deleteRequested);
    // The button and the picture are two ways to ask for the same thing, hence two signals
    // carrying the displayed take.
    b->playButton()->click();
    QTest::mouseClick(b->thumbnail(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(played.count(), 2);
    EXPECT_EQ(played[0][0].value<Take>().id, shown.id);
    EXPECT_EQ(b->playButton()->toolTip(), Localization::text(QStringLiteral("studio.take.play")));
    b->deleteButton()->click();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].toUuid(), step.id);
    EXPECT_EQ(deleted[0][1].toUuid(), shown.id);
    EXPECT_EQ(h.model->project().steps[1].takes.size(), 2) << "the strip itself deletes nothing";

    // Starring the shown take while the selection matches no take makes it the selected one.
    b->starButton()->click();
    // The displayed take is the last one only because the stored selection matches nothing.
    // Starring stores it as the selection, so the card goes on showing the take that was starred.
    EXPECT_TRUE(h.model->project().steps[1].takes[1].isStarred);
    EXPECT_EQ(h.model->project().steps[1].selectedTakeID, shown.id);
    EXPECT_EQ(b->starButton()->property("symbol").toString(), QStringLiteral("star.fill"));
    EXPECT_EQ(b->takeMenuButton()->menu()->actions()[1]->text(),
              Localization::format(QStringLiteral("studio.take.number %lld"), 2) + QStringLiteral(" \u2605"));
    b->starButton()->click();
    EXPECT_FALSE(h.model->project().steps[1].takes[1].isStarred);
    EXPECT_EQ(h.model->project().steps[1].selectedTakeID, shown.id) << "unstarring keeps the selection";

    // A drag of the in handle is one trim and one save.
    h.clock->advance(1);
    // Read right before the drag, so exactly one more save has to come from the whole gesture.
    const int saves = h.saves;
    TrimBar* bar = b->trimBar();
    // The handle's position is asked from the bar, since the in point is at 0.5 s and the bar's
    // width is set by the card.
    const int x = int(bar->inHandleRect().center().x());
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, 7));
    // Six moves of 8 pt, 48 pt in all. The total is well past the 10 pt below which a press counts
    // as no drag, and a save for each move would show up as more than one.
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(bar, QPoint(x + step * 8, 7));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x + 48, 7));
    EXPECT_EQ(h.saves, saves + 1);
    const Take trimmed = h.model->project().steps[1].takes[1];
    EXPECT_NEAR(trimmed.trimIn, bar->trimIn(), 1e-9);
    EXPECT_GT(trimmed.trimIn, 0.5);
    // The take had no out point before. The report carries both points, so the end shown until
    // now, 4.0 s, is written out as a value.
    EXPECT_EQ(trimmed.trimOut, std::optional<double>(4.0)) << "the out point is stored from then on";
    EXPECT_EQ(b->keptLabel()->text(), TimelineContent::keptLengthText(trimmed));
}

// --- players ---

// Services for a sheet's player: a fake clock and a sound device the test plays.
struct PlayerServices {
    // Clock and sound state are shared with the player, so the test can move the one and watch the
    // other while the sheet holds them.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSoundOutput::State> sound = std::make_shared<FakeSoundOutput::State>();
    SegmentPlayer::Services services() const {
        SegmentPlayer::Services s;
        s.clock = clock;
        // The player makes and owns its device, but every device made here writes to the same
        // state, which the test reads to see whether sound is running.
        s.soundOutput = [state = sound] { return std::make_unique<FakeSoundOutput>(state); };
        s.soundSmoothingSeconds = 0;
        return s;
    }
    // Pictures are decoded in real time while the player's ticks follow the fake clock. Each poll
    // therefore moves the clock by one tick before asking, which lets both sides progress until
    // the condition holds or the wait gives up.
    bool tickUntil(const std::function<bool()>& done) {
        return TestSupport::waitUntil([&] {
            clock->advance(SegmentPlayer::kTickSeconds);
            return done();
        });
    }
};

TEST(TakePlayer, playsTheWholeFileAtOnceAndReturnClosesAndStopsIt) {
    const QString root = TestSupport::freshFolder(QStringLiteral("take-player"));
    const QString file = root + QStringLiteral("/take.mov");
    ASSERT_TRUE(writeNumberedClip(file, 1.0, true));
    PlayerServices p;
    TakePlayer sheet(file, p.services());
    EXPECT_EQ(sheet.size(), TakePlayer::kSize);
    sheet.show();
    // Playing is switched on as soon as the sheet is shown, but the device starts only after some
    // ticks, once there is something to play. That is why the next line ticks.
    EXPECT_TRUE(sheet.player().isPlaying());
    ASSERT_TRUE(p.tickUntil([&] { return p.sound->running; }));
    EXPECT_EQ(frameNumber(sheet.player().picture()), 0) << "from the start of the file, whatever the trim";
    EXPECT_EQ(sheet.doneButton()->text(), Localization::text(QStringLiteral("common.done")));

    // The sheet itself gets the key, as when no button has been clicked before. Closing must do
    // more than hide it: the device stops and the file is let go.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(p.sound->running);
    EXPECT_FALSE(sheet.player().isPlaying());
    EXPECT_FALSE(sheet.player().hasItem());

    // An unreadable file: a black picture, no message.
    TakePlayer broken(root + QStringLiteral("/missing.mov"), p.services());
    broken.show();
    // The sheet opens all the same. A missing file means a player without an item, so closing has
    // to work without one too.
    EXPECT_FALSE(broken.player().hasItem());
    broken.close();
}

struct FilmHarness : StageHarness {
    FilmHarness() : StageHarness({QStringLiteral("one"), QStringLiteral("two")}) {
        RecordingProject project = model->project();
        const QString folder = model->store().projectFolder(project.id);
        QDir().mkpath(folder + QStringLiteral("/takes"));
        for (int i = 0; i < 2; ++i) {
            // The takes keep 0.2 to 0.9 s and 0.4 to 0.9 s, which is 0.7 s and 0.5 s of film. The
            // second one therefore begins at 0.7 s, and the whole film lasts 1.2 s.
            Take t = take(1.0, 0.2 * (i + 1), 0.9);
            // EXPECT rather than ASSERT, because ASSERT contains a return statement and a
            // constructor does not allow that.
            EXPECT_TRUE(writeNumberedClip(folder + QLatin1Char('/') + t.file, 1.0, true));
            project.steps[i].takes = {t};
        }
        // Set only after both clips are written, so a reader of the project finds the files in
        // place.
        model->setProject(project);
    }
};

TEST(TimelinePlayer, playsTheFilmOnceReadyAndPausesWhenClosed) {
    FilmHarness h;
    PlayerServices p;
    TimelinePlayer sheet(*h.model, p.services());
    EXPECT_EQ(sheet.size(), TimelinePlayer::kSize);
    QSignalSpy loaded(&sheet, &TimelinePlayer::loaded);
    sheet.show();
    // The film is put together in the background. The item, its length and the playing state can
    // be relied on only after this signal.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(sheet.player().hasItem());
    EXPECT_NEAR(sheet.player().duration(), 0.7 + 0.5, 1e-9);
    EXPECT_TRUE(sheet.player().isPlaying()) << "it plays by itself";
    ASSERT_TRUE(p.tickUntil([&] { return p.sound->running; }));
    // Unlike the sheet for a single take, the film respects the trim, so its first picture is the
    // one at the in point of 0.2 s.
    EXPECT_EQ(frameNumber(sheet.player().picture()), frameAt(0.2));

    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(sheet.player().isPlaying());
    EXPECT_FALSE(p.sound->running);
}

TEST(TimelinePlayer, aTakesFolderRemovedWhileItPlaysStopsItAndNamesTheTake) {
    FilmHarness h;
    PlayerServices p;
    TimelinePlayer sheet(*h.model, p.services());
    QSignalSpy loaded(&sheet, &TimelinePlayer::loaded);
    sheet.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(p.tickUntil([&] { return p.sound->running; }));
    // Collects the text of every visible label except the running time, so an unexpected message
    // fails the comparison as well as a wrong one.
    auto shownMessages = [&] {
        QStringList texts;
        for (const QLabel* label : sheet.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty() && label != sheet.view()->timeLabel()) texts << label->text();
        return texts;
    };
    EXPECT_TRUE(shownMessages().isEmpty());

    // The first take's file is open already; the second one's is opened when its turn comes.
    ASSERT_TRUE(QDir(h.model->store().projectFolder(h.model->project().id) + QStringLiteral("/takes")).removeRecursively());
    // The device plays on while the pictures keep up, as on a machine that decodes in time; past
    // the first take no picture comes, so the time waits there unless the film stops.
    ASSERT_TRUE(p.tickUntil([&] {
        // The sound device drives the film's time, and it is played on by 0.01 s only while the
        // shown picture is less than two frames behind. Without this brake the sound could run far
        // ahead of a slow decoder, and the place where the film stops would say nothing.
        const auto& shown = sheet.player().shownPicture();
        if (shown && sheet.player().currentTime() - shown->filmSeconds < 2 / kFrameRate)
            FakeSoundOutput::play(*p.sound, 0.01);
        return !sheet.player().isPlaying();
    })) << "a frozen picture that goes on playing";
    const double secondTake = 0.7;
    // The lower limit allows for rounding; the upper one shows that the film did not run on
    // through the missing take to its end at 1.2 s.
    EXPECT_GE(sheet.player().currentTime(), secondTake - 1e-6);
    EXPECT_LT(sheet.player().currentTime(), secondTake + 0.1) << "stopped where the missing take begins, not at the end";
    EXPECT_FALSE(p.sound->running);
    // Each step has a single take, so the take number in the message is 1, followed by the step's
    // title.
    auto takeMessage = [&](int step) {
        return QStringList{Localization::format(QStringLiteral("studio.timeline.error.take %lld %@"), 1,
                                                h.model->project().steps[step].title)};
    };
    EXPECT_EQ(shownMessages(), takeMessage(1));

    // Played again from the start, the first take is gone as well: the film stops at once.
    sheet.player().seek(0.0);
    sheet.player().play();
    EXPECT_TRUE(shownMessages().isEmpty());
    ASSERT_TRUE(p.tickUntil([&] { return !sheet.player().isPlaying(); }));
    EXPECT_EQ(sheet.player().currentTime(), 0.0);
    EXPECT_EQ(shownMessages(), takeMessage(0));

    // Shown again, the sheet builds its film afresh (nothing is left to play) without the old message.
    sheet.close();
    // Showing the sheet again makes it load again, hence the second signal. Waiting for it
    // matters, because the old message could otherwise be gone only because loading is still going
    // on.
    sheet.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 2; }));
    EXPECT_TRUE(shownMessages().isEmpty());
}

// A take whose sound turns midway to a rate no recorder makes stops the film where the sound
// is refused, and the sheet says why in the words the captions and the export use for that
// take, not that the take could no longer be read.
TEST(TimelinePlayer, aTakeWhoseSoundTurnsToARateNoRecorderMakesStopsItWithTheRateMessage) {
    StageHarness h({QStringLiteral("one")});
    RecordingProject project = h.model->project();
    const QString folder = h.model->store().projectFolder(project.id);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/takes")));
    const Take t = take(3.0);
    // The helper returns false when it cannot make the file. The test is then skipped, as that
    // says nothing about the player.
    if (!HostileTakes::writeTakeWhoseSoundChangesRate(folder + QLatin1Char('/') + t.file, 1))
        GTEST_SKIP() << "the ffmpeg program is missing (tools/install-deps.sh installs it)";
    project.steps[0].takes = {t};
    h.model->setProject(project);

    PlayerServices p;
    TimelinePlayer sheet(*h.model, p.services());
    QSignalSpy loaded(&sheet, &TimelinePlayer::loaded);
    sheet.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(sheet.player().hasItem());
    // The device plays on while the pictures (30 a second) keep up, until the film stops.
    ASSERT_TRUE(p.tickUntil([&] {
        // The same brake as in the test of the removed folder: the sound moves on only while the
        // picture keeps up to within two frames, 2 / 30 s, so the stopping point depends on the
        // file and not on the speed of the machine.
        const auto& shown = sheet.player().shownPicture();
        if (shown && sheet.player().currentTime() - shown->filmSeconds < 2 / 30.0) FakeSoundOutput::play(*p.sound, 0.01);
        return !sheet.player().isPlaying();
    }));
    // The bounds leave a window from 2.0 to 2.95 s in a take of 3 s. The film must have played the
    // good part of the sound and still stop before its end.
    EXPECT_GT(sheet.player().currentTime(), 2.0) << "stopped before the sound was refused";
    EXPECT_LT(sheet.player().currentTime(), 3.0 - 0.05) << "played to the end";

    QStringList shown;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label != sheet.view()->timeLabel()) shown << label->text();
    // The complete list is compared, so the message with the file name and the two allowed rates
    // must be the only one shown, with no second message about an unreadable take beside it.
    EXPECT_EQ(shown, QStringList{Localization::format(QStringLiteral("studio.take.error.soundRate %@ %lld %lld"),
                                                      QFileInfo(t.file).fileName(),
                                                      qint64(MediaSampleConverter::kLowestSampleRate),
                                                      qint64(MediaSampleConverter::kHighestSampleRate))});
}

TEST(TimelinePlayer, aFilmThatArrivesAfterTheSheetClosedIsNotPlayed) {
    FilmHarness h;
    PlayerServices p;
    TimelinePlayer sheet(*h.model, p.services());
    QSignalSpy loaded(&sheet, &TimelinePlayer::loaded);
    sheet.show();
    // Closed before the event loop has run, so the finished film cannot have been delivered yet.
    sheet.close();
    // The film is built on the thread pool; give it time to come back.
    QThreadPool::globalInstance()->waitForDone(5000);
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_FALSE(sheet.player().hasItem());
    EXPECT_FALSE(sheet.player().isPlaying());

    // A project with nothing to play: an empty, black player; Done still closes.
    StageHarness empty({QStringLiteral("one")});
    TimelinePlayer nothing(*empty.model, p.services());
    QSignalSpy done(&nothing, &TimelinePlayer::loaded);
    nothing.show();
    // Loading finishes with a signal even when there is no take at all, so a caller waiting for it
    // is not left hanging. The player then simply has no item.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.count() == 1; }));
    EXPECT_FALSE(nothing.player().hasItem());
    // The button must close the sheet without relying on a film having been loaded.
    nothing.doneButton()->click();
    EXPECT_FALSE(nothing.isVisible());
}

}  // namespace
