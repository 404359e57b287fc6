/*
 * Checks the prompter controller from opening to closing: the cues and lines it makes, rewrapping,
 * panel modes, and the microphone and word tracker it starts and stops. A real VoiceInput and
 * controller run over a scripted audio backend and a fake clock, stage and tracker, so tests move
 * time by hand and read toasts, badges and tracker calls from the fakes. Voice settings must be
 * written before show, which reads them. Listening begins a short wait after a show; the recurring
 * advance of 0.31 s steps just past it.
 */
#include "Prompter/PrompterController.h"

#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"
#include "VoiceFollowing/TrackingLog.h"

#include "FakeClock.h"
#include "FakePrompterStage.h"
#include "FakePrompterTracker.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Device = AudioBackend::Device;
using Status = PrompterTracker::Status;

// Its name turns up in the expected toasts, and its uid is what the voice.deviceUID setting holds.
const Device kMic{1, QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), 1, false};

class PrompterControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        backend->setDevices({kMic}, kMic.id);
        backend->setAuthorization(AudioBackend::Authorization::authorized);
        // Device changes arrive through the event loop; delivering them now lets the first show
        // find the microphone.
        QCoreApplication::processEvents();
    }
    void TearDown() override { TestSupport::clearSettings(); }

    // Voice settings before the show reads them.
    static void setVoice(bool follow, bool trackWords, int silenceSeconds = 6) {
        QSettings settings;
        settings.setValue(QStringLiteral("voice.scrollMode"), follow);
        settings.setValue(QStringLiteral("voice.trackWords"), trackWords);
        // The wait is counted in quarter-second polls, so 6 seconds are 24 polls; 0 turns the hint
        // off.
        settings.setValue(QStringLiteral("voice.silenceHintSeconds"), silenceSeconds);
    }

    // The microphone's toast `key` giving the reason that there is no input.
    static QString noInputToast(const char* key) {
        return Localization::format(QString::fromLatin1(key), Localization::text(QStringLiteral("voice.error.noInput")));
    }

    // The inputs come (back) a few seconds later: capture starts again after its wait, and the
    // prompter says so.
    void microphoneArrives() {
        clock->advance(2.0);
        backend->setDevices({kMic}, kMic.id);
        QCoreApplication::processEvents();
        // The return of the device does not restart capture by itself; 0.31 s runs out the wait
        // that comes before the restart.
        clock->advance(0.31);
        EXPECT_EQ(voice.status(), VoiceInput::Status::listening());
        // Earlier toasts may be in the list, so only the last one is compared.
        EXPECT_TRUE(stage->toastTexts().endsWith(Localization::format(QStringLiteral("voice.toast.back %@"), kMic.name)));
    }

    // The engine's idea of what the remote and the control bar report.
    bool reportsVoice() const { return controller.engine().followsVoice() || controller.engine().tracksWords(); }

    // Names each word after its place, such as p1w4 for the fifth word of the second paragraph.
    // The words are unique and their count is known: numbered(3, 12) gives 36.
    static QStringList numbered(int count, int words) {
        QStringList paragraphs;
        for (int p = 0; p < count; ++p) {
            QStringList list;
            for (int w = 0; w < words; ++w) list.append(QStringLiteral("p%1w%2").arg(p).arg(w));
            paragraphs.append(list.join(QLatin1Char(' ')));
        }
        return paragraphs;
    }

    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Declared before the controller, which uses it, and so destroyed after it. Tests also read
    // its owners and status directly.
    VoiceInput voice{backend, clock};
    // The controller takes ownership of the stage and the tracker through the unique_ptrs below.
    // The raw pointers stay usable as long as the fixture's controller lives.
    FakePrompterStage* stage = new FakePrompterStage;
    FakePrompterTracker* tracker = new FakePrompterTracker;
    PrompterController controller{voice, std::unique_ptr<PrompterStage>(stage),
                                  std::unique_ptr<PrompterTracker>(tracker), clock};
};

// --- showing, cues, badge ---

TEST_F(PrompterControllerTest, cuesAreMadeUpOnlyForTwoOrMoreParagraphsWithoutHeadings) {
    setVoice(false, false);
    controller.show({QStringLiteral("one two three four five six seven"), QStringLiteral("short one")}, {},
                    TextDirection::ltr);
    ASSERT_EQ(controller.cues().size(), 2);
    // A made-up name is the first five words and an ellipsis; the two-word paragraph below is
    // taken whole.
    EXPECT_EQ(controller.cues()[0].name, QStringLiteral("one two three four five…"));
    EXPECT_EQ(controller.cues()[1].name, QStringLiteral("short one"));
    EXPECT_FALSE(controller.cues()[1].slide.has_value());
    EXPECT_EQ(controller.engine().cueStarts().size(), 2);
    EXPECT_TRUE(controller.trackedCueStarts().isEmpty()) << "made-up cues are not tracking cues";
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(stage->open, true);

    controller.show({QStringLiteral("only one paragraph")}, {}, TextDirection::ltr);
    EXPECT_TRUE(controller.cues().isEmpty());

    controller.show({}, {}, TextDirection::ltr);
    EXPECT_TRUE(controller.engine().lines().isEmpty()) << "no text, no end line";
    // With no lines there is nothing to wrap. Neither call changes the width or leaves a wait
    // behind, so maxChars stays at the stage's estimate of 34, although a real width of 300 would
    // give 30.
    stage->realTextWidth = 300;
    controller.rewrapIfNeeded();
    controller.scheduleRewrap();
    EXPECT_FALSE(controller.rewrapPending());
    EXPECT_EQ(controller.maxChars(), 34);
}

TEST_F(PrompterControllerTest, linesEndWithTheEndLineAndWordPlacesSkipIt) {
    setVoice(false, false);
    controller.show(numbered(3, 12), {}, TextDirection::ltr);
    const auto& lines = controller.engine().lines();
    ASSERT_GE(lines.size(), 4);
    const FormattedLine& end = lines.last();
    EXPECT_EQ(end.kind, FormattedLine::Kind::end);
    EXPECT_EQ(end.id, lines.size() - 1);
    // The end line counts as a paragraph of its own after the last one: the text has paragraphs 0
    // to 2, so it gets 3.
    EXPECT_EQ(end.paragraph, 3);
    EXPECT_EQ(end.plainText(), Localization::text(QStringLiteral("prompter.end")));

    const QList<double> places = controller.engine().wordPlaces();
    // Three paragraphs of 12 words; the words of the end line would make the number larger if they
    // counted.
    ASSERT_EQ(places.size(), 36);
    int word = 0;
    for (int l = 0; l < lines.size() - 1; ++l) {
        const auto n = lines[l].plainText().split(QLatin1Char(' ')).size();
        // A word's place is its line plus its share of the way along it. On a line of four words
        // the places are l, l + 0.25, l + 0.5 and l + 0.75.
        for (int k = 0; k < n; ++k, ++word) EXPECT_DOUBLE_EQ(places[word], l + double(k) / double(n));
    }
}

TEST_F(PrompterControllerTest, scriptCuesAndAliasesComeFromTheScript) {
    setVoice(false, false);
    Script script;
    script.id = QUuid::createUuid();
    script.direction = TextDirection::ltr;
    // Three headings, but nothing follows the last one, so it becomes a cue without a line to
    // start at.
    script.body = QStringLiteral("## Opening [[slide 2]]\nHello {NASA|nasa} there.\n## Later\nMore words.\n## Trailing");
    controller.show(script);
    EXPECT_EQ(controller.shownScriptID(), script.id);
    EXPECT_FALSE(controller.showsDeckNotes());
    ASSERT_EQ(controller.cues().size(), 3);
    EXPECT_EQ(controller.engine().cueStarts().size(), 2) << "a heading after the last paragraph has no line";
    // Unlike made-up cues, headings from the script are passed on for tracking, but again only
    // those that have a start line.
    EXPECT_EQ(controller.trackedCueStarts().size(), 2);
    EXPECT_EQ(controller.aliases(), script.allAliases());
    EXPECT_EQ(stage->deckBadge, std::nullopt);

    // The number comes from the [[slide 2]] mark in the first heading.
    EXPECT_TRUE(controller.jumpToSlide(2));
    EXPECT_FALSE(controller.jumpToSlide(7)) << "no cue carries slide 7";
}

TEST_F(PrompterControllerTest, deckNotesAreTextOneCuePerSlide) {
    setVoice(false, false);
    QList<qint64> reached;
    controller.onTextReachedSlide = [&](qint64 slide) { reached.append(slide); };
    // The first note holds text that a script would read as a heading, a slide mark and an alias;
    // in deck notes it must stay as written. The empty last note still gets a cue but adds no
    // paragraph.
    const QStringList notes{QStringLiteral("Welcome everyone.\n## Not a heading\nSee [[slide 9]] and {a|b}."),
                            QStringLiteral("Second slide words."), QStringLiteral("Third slide."), QString()};
    controller.showDeckNotes(QStringLiteral("Deck"), notes);

    EXPECT_TRUE(controller.showsDeckNotes());
    EXPECT_EQ(controller.shownScriptID(), std::nullopt);
    ASSERT_EQ(controller.cues().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(controller.cues()[i].slide, i + 1);
        EXPECT_EQ(controller.cues()[i].name, Cue::slideName(i + 1));
    }
    EXPECT_EQ(controller.paragraphs(),
              (QStringList{QStringLiteral("Welcome everyone."), QStringLiteral("## Not a heading"),
                           QStringLiteral("See [[slide 9]] and {a|b}."), QStringLiteral("Second slide words."),
                           QStringLiteral("Third slide.")}));
    EXPECT_TRUE(controller.aliases().isEmpty());
    // The three lines of the first note become paragraphs 0, 1 and 2, so the second slide starts
    // at 3.
    EXPECT_EQ(controller.cues()[1].firstParagraph, 3);
    EXPECT_EQ(stage->deckBadge, QStringLiteral("1/4"));

    // Jumps: to a slide with a start line, to one without (no notes), to none at all.
    EXPECT_TRUE(controller.jumpToSlide(3));
    // The fake stage runs no frames, so the test makes the update itself. Only after it are the
    // badge and the reached callback compared.
    controller.engine().updateCue();  // the next frame
    EXPECT_EQ(stage->slideFades, 1);
    EXPECT_EQ(controller.engine().offset(), controller.engine().cueStarts()[2]);
    EXPECT_EQ(stage->deckBadge, QStringLiteral("3/4"));
    EXPECT_EQ(reached, (QList<qint64>{3}));
    EXPECT_FALSE(controller.jumpToSlide(4)) << "the empty last slide has no start line";
    EXPECT_FALSE(controller.jumpToSlide(9));
    // The two refused jumps must not fade the text either.
    EXPECT_EQ(stage->slideFades, 1);

    controller.hide();
    EXPECT_FALSE(controller.jumpToSlide(1)) << "hidden";
}

TEST_F(PrompterControllerTest, glidingThroughCuesReportsOnlyTheDestination) {
    setVoice(false, false);
    QList<qint64> reached;
    controller.onTextReachedSlide = [&](qint64 slide) { reached.append(slide); };
    controller.showDeckNotes(QStringLiteral("Deck"), numbered(4, 8));
    auto& engine = controller.engine();
    // The target is the fourth cue while the offset is only at the second: a glide under way. Cue
    // 1 is merely passed, so it must not be reported; once offset and target meet at cue 3, slide
    // 3 + 1 = 4 is.
    engine.setTarget(engine.cueStarts()[3]);
    engine.setOffset(engine.cueStarts()[1]);
    controller.cueChanged(1);
    EXPECT_TRUE(reached.isEmpty());
    engine.setOffset(engine.cueStarts()[3]);
    controller.cueChanged(3);
    EXPECT_EQ(reached, (QList<qint64>{4}));
    controller.cueChanged(7);
    EXPECT_EQ(reached.size(), 1) << "an index outside the cues";
}

// --- wrapping ---

TEST_F(PrompterControllerTest, debouncedRewrapKeepsParagraphUnitAndEndLine) {
    setVoice(false, false);
    // Set before the show, which wraps at the stage's estimate.
    stage->estimatedChars = 40;
    controller.show(numbered(6, 20), {}, TextDirection::ltr);
    auto& engine = controller.engine();
    const int at = 9;
    engine.setOffset(at);
    const FormattedLine before = engine.lines()[at];

    stage->realTextWidth = 200;  // 20 characters
    controller.scheduleRewrap();
    clock->advance(0.1);
    controller.scheduleRewrap();  // the second change restarts the wait
    clock->advance(0.1);
    // By now 0.2 s have passed since the first request but only 0.1 s since the second, so the old
    // width still holds. Another 0.05 s completes the 0.15 s wait.
    EXPECT_EQ(controller.maxChars(), 40);
    EXPECT_TRUE(controller.rewrapPending());
    clock->advance(0.05);
    EXPECT_EQ(controller.maxChars(), 20);
    EXPECT_FALSE(controller.rewrapPending());
    const FormattedLine& after = engine.lines()[int(engine.offset())];
    // The reader must keep the same words in view, though the line number has changed. The new
    // line belongs to the same paragraph, and the unit that opened the old line lies between its
    // firstUnit and firstUnit plus its number of units.
    EXPECT_EQ(after.paragraph, before.paragraph);
    EXPECT_LE(after.firstUnit, before.firstUnit);
    EXPECT_GT(after.firstUnit + after.units.size(), before.firstUnit);
    // Places depend on the line breaks, so a rewrap has to compute them again, or tracked words
    // would point to the old lines.
    EXPECT_EQ(engine.wordPlaces(), PrompterController::wordPlaces(engine.lines()));

    // On the end line the reader stays on the end line.
    engine.setOffset(engine.lines().size() - 1);
    stage->realTextWidth = 450;
    controller.scheduleRewrap();
    clock->advance(0.15);
    EXPECT_EQ(controller.maxChars(), 45);
    // Wider lines make fewer of them, so the end line now has a smaller index; keeping the old
    // offset would point past the text.
    EXPECT_EQ(int(engine.offset()), engine.lines().size() - 1);
    EXPECT_EQ(engine.lines().last().kind, FormattedLine::Kind::end);
}

TEST_F(PrompterControllerTest, openingAndRewrappingWriteTheirLogLines) {
    setVoice(false, false);
    // A line left by an earlier test could otherwise satisfy the search.
    QFile::remove(TrackingLog::fileURL());
    // The real width is known from the start here, and the fake clock never moves: the opening has
    // to report 25 characters without the 0.15 s wait of a later rewrap.
    stage->realTextWidth = 250;
    controller.show(numbered(2, 10), {}, TextDirection::ltr);
    const auto logged = [](const QString& text) {
        // Looks again for up to 2 s, because the line may reach the file after show has returned.
        return TestSupport::waitUntil([&] {
            QFile file(TrackingLog::fileURL());
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
        }, 2000);
    };
    EXPECT_TRUE(logged(QStringLiteral("prompter: open notch on Built-in Display at (100.0, 800.0, 520.0, 140.0), on screen true\n")));
    EXPECT_TRUE(logged(QStringLiteral("wrap: estimated 34 chars, the text area takes 25\n")));
}

// --- presenting, hiding, modes ---

TEST_F(PrompterControllerTest, hidingOrdersPanelsOutAfterTheCloseUnlessShownAgain) {
    setVoice(false, false);
    controller.show(numbered(2, 5), {}, TextDirection::ltr);
    controller.hide();
    EXPECT_EQ(stage->open, false);
    // Hiding only begins the close. The panel is ordered out when the stage reports through
    // onClosed that the close has ended.
    EXPECT_EQ(stage->orderOuts, 0);
    controller.show(numbered(2, 5), {}, TextDirection::ltr);
    // The end of the first close arrives late, when the prompter is already open again.
    stage->onClosed();
    EXPECT_EQ(stage->orderOuts, 0) << "a show during the close keeps its panel";
    controller.hide();
    stage->onClosed();
    EXPECT_EQ(stage->orderOuts, 1);
    controller.hide();
    EXPECT_EQ(stage->orderOuts, 2) << "hiding while hidden orders out at once";

    // The prompter is hidden at this point, so the toast is dropped rather than kept for the next
    // show.
    controller.showToast(QStringLiteral("dropped"));
    EXPECT_TRUE(stage->toasts.isEmpty());
}

TEST_F(PrompterControllerTest, modesSwitchAndOnlyToggleStores) {
    setVoice(false, false);
    controller.toggleMode();
    EXPECT_EQ(controller.mode(), PrompterMode::floating);
    EXPECT_EQ(QSettings().value(QStringLiteral("prompter.mode")).toString(), QStringLiteral("floating"));
    EXPECT_TRUE(stage->presents.isEmpty()) << "hidden: only the mode changes";

    controller.enterStudioMode();
    EXPECT_EQ(stage->floatingAtTop, 0) << "already floating: nothing";
    // Goes back to the notch and stores it, so the check of storedMode() below can tell whether
    // the studio wrote anything.
    controller.toggleMode();
    controller.show(numbered(2, 5), {}, TextDirection::ltr);
    // Moves a visible prompter to the floating panel without storing that mode, which is what lets
    // restoreSavedMode bring the notch back.
    controller.enterStudioMode();
    EXPECT_EQ(controller.mode(), PrompterMode::floating);
    EXPECT_EQ(stage->presents.last(), PrompterMode::floating);
    EXPECT_EQ(stage->floatingAtTop, 1);
    EXPECT_EQ(PrompterController::storedMode(), PrompterMode::notch);
    controller.restoreSavedMode();
    EXPECT_EQ(stage->presents.last(), PrompterMode::notch);
    const auto presents = stage->presents.size();
    // The current mode is already the saved one, so the panel must not be presented a second time.
    controller.restoreSavedMode();
    EXPECT_EQ(stage->presents.size(), presents);

    // A change of style presents the panel again even though the mode is unchanged.
    controller.applyStyle();
    EXPECT_EQ(stage->presents.size(), presents + 1);
}

TEST_F(PrompterControllerTest, resizeTipOnceAndOnlyInNotchMode) {
    setVoice(false, false);
    controller.show(numbered(2, 5), {}, TextDirection::ltr);
    stage->onHoverBegan();
    // The second hover must add nothing: the comparison below allows exactly one toast. The mode
    // is the notch, which is what cleared settings give.
    stage->onHoverBegan();
    EXPECT_EQ(stage->toastTexts(), QStringList{Localization::text(QStringLiteral("tip.resize"))});
    EXPECT_EQ(stage->toasts[0].seconds, 6.0);
}

// --- voice ---

TEST_F(PrompterControllerTest, listeningStartsAfterTheRevealAndHideReleasesTheMicrophone) {
    setVoice(true, true);
    controller.show(numbered(3, 6), {}, TextDirection::ltr);
    EXPECT_TRUE(controller.engine().isRunning()) << "voice-driven text is live at once";
    EXPECT_TRUE(controller.engine().trackingLost());
    // Listening begins 0.3 s after the show: at 0.29 s nobody owns the microphone yet, at 0.31 s
    // the prompter does.
    clock->advance(0.29);
    EXPECT_FALSE(voice.owners().contains(QStringLiteral("prompter")));
    EXPECT_TRUE(tracker->starts.isEmpty());
    clock->advance(0.02);
    EXPECT_TRUE(voice.owners().contains(QStringLiteral("prompter")));
    EXPECT_EQ(stage->levelSource, &voice);
    ASSERT_EQ(tracker->starts.size(), 1);
    // The tracker must work on the very lines the engine shows, or the words it reports would not
    // match the places on the stage.
    EXPECT_EQ(tracker->starts[0].lines, controller.engine().lines());
    tracker->finishStart(QStringLiteral("pocketsphinx"));

    // A second owner of the shared microphone. Hiding gives up only the prompter's claim, so
    // capture goes on for this one.
    voice.start(QStringLiteral("settings"));
    controller.hide();
    EXPECT_FALSE(voice.owners().contains(QStringLiteral("prompter")));
    EXPECT_EQ(voice.status(), VoiceInput::Status::listening()) << "the settings window still listens";
    EXPECT_EQ(stage->levelSource, nullptr);
    EXPECT_GE(tracker->stops, 1);
    EXPECT_FALSE(controller.engine().isRunning());
    voice.removeOwner(QStringLiteral("settings"));
    // Ends capture as well, so the next show starts the microphone from rest.
    voice.stopEngine();

    // A longer reveal waits for it; without voice following the microphone still starts.
    setVoice(false, true);
    stage->revealSeconds = 0.5;
    controller.show(numbered(3, 6), {}, TextDirection::ltr);
    // The start falls between 0.53 and 0.56 s, a little after the 0.5 s reveal has ended; the
    // usual 0.3 s would have come in the middle of it.
    clock->advance(0.53);
    EXPECT_FALSE(voice.owners().contains(QStringLiteral("prompter")));
    clock->advance(0.03);
    EXPECT_TRUE(voice.owners().contains(QStringLiteral("prompter")));
    EXPECT_EQ(tracker->starts.size(), 1) << "no word tracking without voice following";
    EXPECT_FALSE(controller.silenceWatchRunning());
}

TEST_F(PrompterControllerTest, hideDuringTheStartWaitsStartsNothing) {
    setVoice(true, true);
    // Hidden during the reveal wait.
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.1);
    controller.hide();
    // Well past the moment at which listening would have begun.
    clock->advance(1);
    EXPECT_TRUE(voice.owners().isEmpty());
    EXPECT_TRUE(tracker->starts.isEmpty());

    // Hidden while the microphone permission is asked.
    backend->setAuthorization(AudioBackend::Authorization::notDetermined);
    // No answer is prepared, so the request stays open until answerAccess, which leaves time to
    // hide in between.
    backend->setAccessAnswer(std::nullopt);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    ASSERT_EQ(backend->accessRequests(), 1);
    controller.hide();
    // The permission is granted after the hide. The waiting start has to notice that the prompter
    // is gone and connect neither glow nor tracker.
    backend->answerAccess(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(stage->levelSource, nullptr);
    EXPECT_TRUE(tracker->starts.isEmpty());

    // Hidden while the tracker starts: its failure changes the engine but shows nothing.
    backend->setAuthorization(AudioBackend::Authorization::authorized);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    ASSERT_EQ(tracker->starts.size(), 1);
    controller.hide();
    // An empty name means that no engine could be started.
    tracker->finishStart(std::nullopt);
    EXPECT_FALSE(controller.engine().tracksWords());
    EXPECT_TRUE(stage->toasts.isEmpty());
}

TEST_F(PrompterControllerTest, trackingToastsReadyOncePerStart) {
    setVoice(true, true);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    // The tracker reports loading first and its engine name later. Ready is announced once there
    // is a name and the tracker is at work; moving between searching and following afterwards must
    // not announce it again.
    tracker->setStatus(Status::loading);
    tracker->finishStart(QStringLiteral("pocketsphinx"));
    tracker->setStatus(Status::searching);
    tracker->setStatus(Status::following);
    tracker->setStatus(Status::searching);
    EXPECT_EQ(stage->toastTexts(),
              (QStringList{Localization::text(QStringLiteral("tracking.toast.loading")),
                           Localization::format(QStringLiteral("tracking.toast.ready %@"), QStringLiteral("Engine pocketsphinx"))}));
    // The engine name also sets how far behind the tracker is taken to be, through latencyFor.
    EXPECT_DOUBLE_EQ(controller.engine().predictor.latency, 0.3);

    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    // The other order: the status arrives before the start has finished. That must still give
    // exactly one ready toast, which makes three with the two of the first start.
    tracker->setStatus(Status::searching);
    tracker->finishStart(QStringLiteral("pocketsphinx"));
    tracker->setStatus(Status::following);
    tracker->setStatus(Status::searching);
    EXPECT_EQ(stage->toasts.size(), 3) << "one ready toast for the new start";

    // No engine could start: word tracking off, voice scrolling on.
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    tracker->finishStart(std::nullopt);
    EXPECT_FALSE(controller.engine().tracksWords());
    // Losing word tracking must not switch off voice scrolling, which needs only the microphone.
    EXPECT_TRUE(controller.engine().followsVoice());
    EXPECT_EQ(stage->toastTexts().last(), Localization::text(QStringLiteral("tracking.toast.unavailable")));
}

TEST_F(PrompterControllerTest, latencyFollowsTheEngineName) {
    // The slower value of one second applies to whisper in upper or lower case, to ivrit-turbo and
    // to a missing name. A name with Ivrit but without turbo stays at 0.3.
    const struct {
        std::optional<QString> name;
        double latency;
    } cases[] = {
        {std::nullopt, 1.0},
        {QStringLiteral("Whisper large-v3-turbo"), 1.0},
        {QStringLiteral("WHISPER"), 1.0},
        {QStringLiteral("ivrit-turbo"), 1.0},
        {QStringLiteral("Ivrit model"), 0.3},
        {QStringLiteral("pocketsphinx"), 0.3},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PrompterController::latencyFor(c.name), c.latency) << c.name.value_or(QStringLiteral("none")).toStdString();
    }
}

TEST_F(PrompterControllerTest, trackerCallbacksReachTheEngineAndUnderline) {
    setVoice(true, true);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    QList<int> watched;
    controller.onTrackedWord = [&](int w) { watched.append(w); };
    tracker->onWord(3);
    EXPECT_EQ(watched, QList<int>{3});
    EXPECT_EQ(controller.engine().predictor.confirmedWord, 3);
    // A clock value set by hand makes the time stamp recognisable: hearing words must store the
    // engine's current time.
    controller.engine().clock = 12;
    tracker->onWordsHeard();
    EXPECT_EQ(controller.engine().wordsHeardAt, 12);
    tracker->onLostChanged(false);
    EXPECT_FALSE(controller.engine().trackingLost());

    tracker->hasAligner = true;
    // One entry per tracked word, giving its paragraph and its unit there. Word 2 is therefore the
    // first unit of paragraph 1, and the underline goes to {1, 0}.
    tracker->positions = {{0, 0}, {0, 1}, {1, 0}};
    controller.engine().onShownWord(2);
    EXPECT_EQ(stage->underline, (std::pair{1, 0}));
    // There are only three positions, so word 5 has none and the underline stays where it was.
    controller.engine().onShownWord(5);
    EXPECT_EQ(stage->underline, (std::pair{1, 0})) << "outside the tracked words";
}

TEST_F(PrompterControllerTest, manualMovePastTheLastWordStaysOnTheLastWord) {
    setVoice(true, true);
    controller.show(numbered(3, 8), {}, TextDirection::ltr);
    auto& engine = controller.engine();
    const QList<double> places = engine.wordPlaces();
    const int endLine = int(engine.lines().size()) - 1;

    engine.moveTo(endLine);
    EXPECT_EQ(tracker->seeks.last(), int(places.last()));
    EXPECT_EQ(engine.predictor.confirmedWord, places.size() - 1);
    // Nothing may be underlined while the reader is on the end line, although the last word counts
    // as confirmed.
    EXPECT_FALSE(stage->underlineVisible);

    engine.moveTo(1);
    EXPECT_EQ(tracker->seeks.last(), 1);
    const int firstOnLine1 = int(std::find_if(places.begin(), places.end(), [](double p) { return p >= 1; }) - places.begin());
    EXPECT_EQ(engine.predictor.confirmedWord, firstOnLine1);
}

TEST_F(PrompterControllerTest, silenceHintAfterTwentyFourSilentPolls) {
    setVoice(true, false);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    const QString hint = Localization::format(QStringLiteral("voice.toast.silence %@"), kMic.name);
    // The watch begins with the show and polls at once, then every 0.25 s. The 24th poll falls at
    // 23 × 0.25 = 5.75 s, between the 5.7 s here and the 5.76 s after the next step.
    clock->advance(5.7);
    EXPECT_FALSE(stage->toastTexts().contains(hint));
    clock->advance(0.06);
    EXPECT_EQ(stage->toastTexts().count(hint), 1);
    clock->advance(10);
    EXPECT_EQ(stage->toastTexts().count(hint), 1) << "one hint per watch";
    EXPECT_FALSE(controller.silenceWatchRunning());

    // One second: four polls. A pause ends the watch without a hint.
    setVoice(true, false, 1);
    controller.startSilenceWatch();
    // By the same count the fourth poll falls at 3 × 0.25 = 0.75 s: not yet reached at 0.7 s,
    // passed at 0.76 s.
    clock->advance(0.7);
    EXPECT_EQ(stage->toastTexts().count(hint), 1);
    clock->advance(0.06);
    EXPECT_EQ(stage->toastTexts().count(hint), 2);
    controller.startSilenceWatch();
    controller.engine().pause();
    clock->advance(2);
    EXPECT_EQ(stage->toastTexts().count(hint), 2);

    setVoice(true, false, 0);
    // The engine was paused above. Playing again makes sure that it is the setting of 0, and not
    // the pause, that keeps the watch from starting.
    controller.engine().play();
    controller.startSilenceWatch();
    EXPECT_FALSE(controller.silenceWatchRunning());
}

TEST_F(PrompterControllerTest, deniedMicrophoneLeavesOneConsistentState) {
    setVoice(true, true);
    backend->setAuthorization(AudioBackend::Authorization::denied);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    // The watch runs from the show on, before the answer about the microphone is known, so the
    // denial has to end it.
    EXPECT_TRUE(controller.silenceWatchRunning());
    clock->advance(0.31);
    const auto& engine = controller.engine();
    // Following, tracking, the lost mark, running and the silence watch all have to be switched
    // off together; one left on would show a text that waits for a voice nobody can hear.
    EXPECT_FALSE(engine.followsVoice());
    EXPECT_FALSE(engine.tracksWords());
    EXPECT_FALSE(engine.trackingLost());
    EXPECT_FALSE(engine.isRunning()) << "paused, not scrolling by itself";
    EXPECT_FALSE(controller.silenceWatchRunning());
    EXPECT_FALSE(reportsVoice());
    EXPECT_TRUE(tracker->starts.isEmpty());
    EXPECT_EQ(stage->toastTexts(), QStringList{Localization::text(QStringLiteral("voice.toast.denied"))});
    EXPECT_TRUE(QSettings().value(QStringLiteral("voice.scrollMode")).toBool()) << "the stored choice stays";
}

TEST_F(PrompterControllerTest, aMicrophoneThatFailsToStartIsReportedAndTheTextWaits) {
    // Each fault is applied to the backend just before the show, and its reason must appear in the
    // toast.
    struct Case { const char* what; std::function<void(ScriptedAudioBackend&)> fault; QString reason; };
    // The second fault leaves the backend working but gives an input with no channels, which must
    // be reported as a missing input.
    const Case kCases[] = {
        {"no sound server", [](ScriptedAudioBackend& b) { b.setStartError(QStringLiteral("No sound server is running.")); },
         QStringLiteral("No sound server is running.")},
        {"no usable input", [](ScriptedAudioBackend& b) { b.setInputFormat(AudioFormat{48000, 0}); },
         Localization::text(QStringLiteral("voice.error.noInput"))},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The previous round left the prompter open. Hiding it makes the next show a new start,
        // and emptying the toasts allows the whole list to be compared.
        controller.hide();
        stage->toasts.clear();
        setVoice(true, false);
        c.fault(*backend);
        controller.show(numbered(2, 6), {}, TextDirection::ltr);
        EXPECT_TRUE(controller.engine().isRunning()) << "waits for the voice until the microphone answers";
        clock->advance(0.31);
        EXPECT_EQ(voice.status().kind, VoiceInput::Status::Kind::failed);
        const auto& engine = controller.engine();
        EXPECT_FALSE(engine.followsVoice());
        EXPECT_FALSE(engine.isRunning()) << "not shown as listening";
        EXPECT_FALSE(reportsVoice());
        EXPECT_FALSE(controller.silenceWatchRunning());
        EXPECT_EQ(stage->toastTexts(), QStringList{Localization::format(QStringLiteral("voice.toast.failed %@"), c.reason)});
        // Takes back both faults, whichever was set, so the next round meets only its own.
        backend->setStartError(std::nullopt);
        backend->setInputFormat(std::nullopt);
    }

    // At a fixed speed the microphone only feeds the glow: a running text goes on, unannounced.
    controller.hide();
    stage->toasts.clear();
    setVoice(false, false);
    backend->setStartError(QStringLiteral("No sound server is running."));
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    // Started by hand: without voice following, the show leaves the text standing.
    controller.engine().play();
    clock->advance(0.31);
    EXPECT_EQ(voice.status().kind, VoiceInput::Status::Kind::failed);
    EXPECT_TRUE(controller.engine().isRunning());
    EXPECT_TRUE(stage->toastTexts().isEmpty());
    backend->setStartError(std::nullopt);
}

TEST_F(PrompterControllerTest, switchingVoiceFollowingWhileVisibleRestartsListening) {
    setVoice(false, true);
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    EXPECT_FALSE(controller.engine().isRunning());

    controller.setFollowsVoice(false);
    EXPECT_EQ(tracker->stops, 0) << "the same value only stores";

    controller.setFollowsVoice(true);
    EXPECT_TRUE(controller.engine().followsVoice());
    EXPECT_TRUE(controller.engine().isRunning());
    EXPECT_TRUE(controller.silenceWatchRunning());
    // The microphone was already running for the glow. The switch gives it up and takes it again
    // after the 0.3 s wait, this time together with the word tracker.
    EXPECT_FALSE(voice.owners().contains(QStringLiteral("prompter")));
    clock->advance(0.31);
    EXPECT_TRUE(voice.owners().contains(QStringLiteral("prompter")));
    EXPECT_EQ(tracker->starts.size(), 1);

    // The tracker start still waits; hiding stops it, which ends the start and tells nothing.
    ASSERT_TRUE(tracker->startPending());
    controller.hide();
    EXPECT_FALSE(tracker->startPending());
    EXPECT_FALSE(stage->toastTexts().contains(Localization::text(QStringLiteral("tracking.toast.unavailable"))));
    controller.setFollowsVoice(false);
    EXPECT_FALSE(QSettings().value(QStringLiteral("voice.scrollMode")).toBool());
    EXPECT_TRUE(controller.engine().followsVoice()) << "hidden: only the setting changes";
}

TEST_F(PrompterControllerTest, aVanishedMicrophoneIsToldInAToast) {
    setVoice(false, false);
    const Device builtIn{2, QStringLiteral("builtin"), QStringLiteral("Built-in"), 2, false};
    backend->setDevices({kMic, builtIn}, builtIn.id);
    // The chosen microphone is not the system default, so its removal leaves the built-in one to
    // fall back on.
    QSettings().setValue(QStringLiteral("voice.deviceUID"), kMic.uid);
    QCoreApplication::processEvents();
    controller.show(numbered(2, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    // Makes sure that capture really uses the chosen device; otherwise its removal would prove
    // nothing.
    ASSERT_EQ(voice.activeDevice()->name, kMic.name);
    backend->removeDevice(kMic.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(stage->toastTexts(),
              QStringList{Localization::format(QStringLiteral("voice.toast.deviceGone %@ %@"), kMic.name, builtIn.name)});
}

// The sound server goes away mid-reading and comes back: the presenter is told both, the glow
// goes quiet meanwhile, and the following that was running goes on without a new start.
TEST_F(PrompterControllerTest, aMicrophoneLostWhileFollowingIsToldAndFollowingGoesOnWhenItIsBack) {
    setVoice(true, true, 0);   // no silence hint in between
    backend->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
    // At 48000 Hz these samples last 0.1 s and hold 22 whole periods of 220 Hz, so the buffer can
    // repeat without a jump.
    std::vector<float> tone(4800);   // 220 Hz, loud
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(2.0 * M_PI * 220.0 * double(i) / 48000.0));
    backend->setSource(tone, AudioFormat{48000, 1}, true);
    controller.show(numbered(3, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    ASSERT_EQ(tracker->starts.size(), 1);
    tracker->finishStart(QStringLiteral("pocketsphinx"));
    ASSERT_EQ(stage->levelSource, &voice);
    // The level is awaited in real time, for up to 2 s, not by moving the fake clock. Without a
    // loud level first, the quiet check after the loss would mean nothing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stage->levelSource->currentFrame(0).db > -40; }, 2000));
    clock->advance(2.0);
    // From here only the loss and the return may add toasts.
    stage->toasts.clear();

    // The reason is the system's own: the server is gone, not merely every microphone.
    const QString noServer = QStringLiteral("The sound server is not running.");
    // Set before the captures break off, so the reason is known by the time the loss is reported.
    backend->setUnavailableReason(noServer);
    backend->interruptCaptures();
    backend->setDevices({}, std::nullopt);
    QCoreApplication::processEvents();
    clock->advance(0.3);
    // The broken capture and the empty device list are two events of one loss, and the presenter
    // must be told once.
    EXPECT_EQ(stage->toastTexts(), QStringList{Localization::format(QStringLiteral("voice.toast.lost %@"), noServer)});
    EXPECT_EQ(stage->levelSource->currentFrame(0), VoiceFrame::idle()) << "glows as if it heard speech";
    EXPECT_TRUE(controller.engine().followsVoice());
    EXPECT_TRUE(controller.engine().tracksWords());
    // The tracker is kept through the gap, which is why the return needs no second start.
    EXPECT_EQ(tracker->stops, 0);

    backend->setUnavailableReason(std::nullopt);
    microphoneArrives();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stage->levelSource->currentFrame(0).db > -40; }, 2000));
    EXPECT_EQ(tracker->starts.size(), 1) << "the running tracker just hears again";
    EXPECT_EQ(tracker->stops, 0);
    // One toast for the loss and one for the return, nothing in between.
    EXPECT_EQ(stage->toasts.size(), 2) << stage->toastTexts().join(u'|').toStdString();
}

// Opened while there is no microphone, the prompter says so and runs without the voice; when a
// microphone comes, the voice steers the text again as the settings say.
TEST_F(PrompterControllerTest, aMicrophoneThatCouldNotStartIsTakenUpWhenItComes) {
    setVoice(true, true);
    backend->setDevices({}, std::nullopt);
    QCoreApplication::processEvents();
    controller.show(numbered(3, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    ASSERT_EQ(stage->toastTexts(), QStringList{noInputToast("voice.toast.failed %@")});
    // Following is switched off in the engine only; the stored settings still ask for voice and
    // words, and the return of the microphone relies on them.
    ASSERT_FALSE(controller.engine().followsVoice());

    microphoneArrives();
    EXPECT_TRUE(controller.engine().followsVoice());
    EXPECT_TRUE(controller.engine().tracksWords());
    EXPECT_TRUE(controller.engine().isRunning());
    EXPECT_TRUE(controller.silenceWatchRunning());
    // The prompter takes the microphone up through its usual 0.3 s wait, after which the glow and
    // the tracker are connected.
    clock->advance(0.31);
    EXPECT_EQ(stage->levelSource, &voice);
    // The opening without a microphone never got as far as the tracker, so this is its first
    // start.
    EXPECT_EQ(tracker->starts.size(), 1);

    // Hidden and shown again, nothing of it is left over.
    controller.hide();
    controller.show(numbered(3, 6), {}, TextDirection::ltr);
    clock->advance(0.31);
    // Still just the failure and the return from before; the new show has nothing to announce.
    EXPECT_EQ(stage->toasts.size(), 2);
}

// --- the end of the controller ---

// The program quits with the prompter open: the waits the controller started (the listening
// delay, the silence polls, the countdown before them) must end with it and not stay scheduled
// with nothing left to finish them.
TEST_F(PrompterControllerTest, aControllerEndsItsWaitsWhenItGoes) {
    struct Case {
        const char* name;
        bool follow;
        double elapsed;  // after the show, before the controller goes
        bool countdown;  // started again with a countdown, the silence watch waiting it out
        // The default lets the rows without word tracking leave this field out.
        bool track = false;  // tracking words: the tracker's start still waits when the controller goes
    };
    const Case cases[] = {
        {"shown, before listening starts", true, 0.0, false},
        {"following, silence polls running", true, 1.0, false},
        {"following, counting down before the polls", true, 0.5, true},
        {"tracking, the tracker start still waiting", true, 1.0, false, true},
    };
    for (const Case& c : cases) {
        setVoice(c.follow, c.track);
        // The clock is shared with the fixture's own controller and voice, so the count is
        // compared with this value and not with zero.
        const int before = clock->pendingCount();
        {
            // Has a stage and a tracker of its own but shares voice and clock with the fixture,
            // and both outlive it.
            PrompterController gone{voice, std::make_unique<FakePrompterStage>(), std::make_unique<FakePrompterTracker>(),
                                    clock};
            gone.show(numbered(2, 6), {}, TextDirection::ltr);
            if (c.countdown) {
                // The silence watch has to wait out this countdown, which adds a further kind of
                // wait to end.
                gone.engine().start(3);
                gone.startSilenceWatch();
            }
            clock->advance(c.elapsed);
            // Confirms that something was waiting when the controller went; without it the check
            // after the block could pass for no reason.
            EXPECT_GT(clock->pendingCount(), before) << c.name;
        }
        // Voice outlives the controller, so its claim and capture are ended by hand. What is still
        // counted afterwards cannot then come from this round's capture.
        voice.removeOwner(QStringLiteral("prompter"));
        voice.stopEngine();
        EXPECT_EQ(clock->pendingCount(), before) << c.name;
        // A wait left behind would fire during these ten seconds, after its controller is gone.
        clock->advance(10);
    }
}

}  // namespace
