/*
 * Runs the record strip against a model whose clock, guide voice, recorder and capture are
 * controlled by the harness. A test moves a take forward by letting the guide finish and advancing
 * the clock, then compares the widgets the strip holds with the model's phase. The order matters:
 * record, guide, countdown, recording, stop, and a further short advance for the poll that ends
 * the take. Other tests cover the sentence numbers, the animations with and without reduced
 * motion, and the buttons with their shortcuts.
 */
#include "StageHarness.h"

#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/KeyCapChip.h"
#include "Platform/Localization.h"
#include "StudioUI/BusySpinner.h"
#include "StudioUI/NumericText.h"
#include "StudioUI/RecordControls.h"
#include "StudioUI/SymbolLabel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Phase = StudioModel::Phase;
using Item = RecordControlsContent::Item;

// What the strip holds, read from its widgets.
struct Shown {
    // The two flags and the spinner record whether the widget exists, not whether it is enabled or
    // visible.
    bool record = false;
    bool stop = false;
    QString label;
    QString symbol;
    QString countdown;
    bool spinner = false;
    // Lets a whole sequence of phases and contents be compared with a single ==.
    friend bool operator==(const Shown&, const Shown&) = default;
};

// A missing button, label, countdown or spinner is a null pointer, so its field keeps its default.
// A missing label and an empty one therefore look the same here. The chip check does not stop the
// caller when it fails.
Shown shown(const RecordControls& controls) {
    Shown s;
    s.record = controls.recordButton() != nullptr;
    s.stop = controls.stopButton() != nullptr;
    if (controls.phaseLabel()) {
        s.label = controls.phaseLabel()->text();
        s.symbol = controls.phaseLabel()->symbol();
        EXPECT_TRUE(qobject_cast<KeyCapChip*>(controls.phaseLabel()->parentWidget())) << "the label sits in a chip";
    }
    if (controls.countdownText()) s.countdown = controls.countdownText()->text();
    s.spinner = controls.spinner() != nullptr;
    return s;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shown.
// Without it a failed comparison would not print the fields in readable form.
void PrintTo(const Shown& s, std::ostream* out) {
    *out << "record " << s.record << " stop " << s.stop << " label '" << s.label.toStdString() << "' symbol '"
         << s.symbol.toStdString() << "' countdown '" << s.countdown.toStdString() << "' spinner " << s.spinner;
}

// A whole take as the strip shows it, phase by phase, through the model's own flow.
TEST(RecordControls, followsATakeFromTheGuideToSaving) {
    StageHarness h({QStringLiteral("Hello there. This is the studio.")});
    h.motion->reduce = true;
    // The controls use the harness's model and capture by reference, so they are declared after it
    // and destroyed before it.
    RecordControls controls(*h.model, *h.capture, h.motion);
    std::vector<std::pair<Phase, Shown>> seen;
    // Qt calls slots in the order they were connected. Connecting after the controls are built
    // lets the handlers from their constructor run first, so the snapshot shows the strip already
    // updated for the new phase.
    QObject::connect(h.model.get(), &StudioModel::phaseChanged,
                     [&] { seen.emplace_back(h.model->phase(), shown(controls)); });

    // The starting state sends no signal, so it is checked here by itself and is absent from the
    // recorded sequence.
    EXPECT_EQ(shown(controls), (Shown{true, false, {}, {}, {}, false}));
    h.model->record();
    // The guide does not end by itself; this call moves the model from guiding to the countdown.
    h.guideFinishes();
    h.clock->advance(3.0);   // the countdown
    ASSERT_EQ(h.model->phase(), Phase::recording(std::nullopt));
    controls.stopButton()->click();
    h.clock->advance(0.1);   // the poll that ends the take
    ASSERT_EQ(h.model->phase(), Phase::idle());

    const QString guiding = Localization::text(QStringLiteral("studio.phase.guiding"));
    const QString recording = Localization::text(QStringLiteral("studio.phase.recording"));
    // Stop is present from the guide through the recording, and saving has neither button, just
    // the spinner. The countdown replaces the label, and the ear symbol belongs to the guide
    // alone. Idle comes last because the take returns to it.
    const std::vector<std::pair<Phase, Shown>> expected{
        {Phase::guiding(std::nullopt), {false, true, guiding, QStringLiteral("ear"), {}, false}},
        {Phase::countdown(3), {false, true, {}, {}, QStringLiteral("3"), false}},
        {Phase::countdown(2), {false, true, {}, {}, QStringLiteral("2"), false}},
        {Phase::countdown(1), {false, true, {}, {}, QStringLiteral("1"), false}},
        {Phase::recording(std::nullopt), {false, true, recording, {}, {}, false}},
        {Phase::saving(), {false, false, {}, {}, {}, true}},
        {Phase::idle(), {true, false, {}, {}, {}, false}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(h.recorder->started.size(), 1u);
}

TEST(RecordControls, theSentenceLabelsCountFromOne) {
    StageHarness h({QStringLiteral("First one. Second one.")});
    // In this mode each sentence goes through guide, countdown and recording by itself, and the
    // phase carries its index.
    h.model->setGuideMode(StudioModel::GuideMode::sentences);
    RecordControls controls(*h.model, *h.capture, h.motion);
    h.model->record();
    ASSERT_EQ(h.model->phase(), Phase::guiding(0));
    // The phase counts from 0 and the label from 1, so guiding(0) reads as sentence 1.
    EXPECT_EQ(controls.phaseLabel()->text(),
              Localization::format(QStringLiteral("studio.phase.guidingSentence %lld"), 1));
    h.guideFinishes();
    h.clock->advance(3.0);
    ASSERT_EQ(h.model->phase(), Phase::recording(0));
    EXPECT_EQ(controls.phaseLabel()->text(),
              Localization::format(QStringLiteral("studio.phase.recordingSentence %lld"), 1));
    // Stopping the first sentence does not end the take: after the poll the guide for the second
    // one runs.
    h.model->stop();
    h.clock->advance(0.1);
    h.guideFinishes();
    // One second is enough before the second sentence, against three before the first.
    h.clock->advance(1.0);
    ASSERT_EQ(h.model->phase(), Phase::recording(1));
    EXPECT_EQ(controls.phaseLabel()->text(),
              Localization::format(QStringLiteral("studio.phase.recordingSentence %lld"), 2));
    h.model->stop();
    // The poll after the last stop, so the second sentence's recording is ended before the harness
    // is destroyed.
    h.clock->advance(0.1);
}

TEST(RecordControls, phaseChangesAnimateUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "motion reduced" : "motion on");
        StageHarness h({QStringLiteral("Hello there.")});
        h.motion->reduce = reduce;
        // With the guide off, record() goes straight to the countdown, so no guide has to finish
        // first.
        h.model->setGuideMode(StudioModel::GuideMode::off);
        RecordControls controls(*h.model, *h.capture, h.motion);
        EXPECT_FALSE(controls.isAnimating()) << "nothing fades in when the strip appears";
        h.model->record();
        ASSERT_EQ(h.model->phase(), Phase::countdown(3));
        // Read directly after the phase change, before any event loop can carry the animation on.
        EXPECT_EQ(controls.isAnimating(), !reduce);
        NumericText* number = controls.countdownText();
        h.clock->advance(1.0);
        // The same widget must stay from 3 to 2. A new one for each number would have no earlier
        // number to roll from.
        ASSERT_EQ(controls.countdownText(), number) << "the countdown changes its number in place";
        EXPECT_EQ(number->text(), QStringLiteral("2"));
        EXPECT_EQ(number->isRolling(), !reduce);
        // Ends the countdown, so it is not left running when this round's harness is destroyed.
        h.model->stop();
    }
}

// Record is enabled with a selected step and a running camera only, and Ctrl+R and Ctrl+. reach
// only the buttons that are there.
TEST(RecordControls, recordFollowsSelectionAndCaptureAndTheShortcutsFollowTheButtons) {
    StageHarness h({QStringLiteral("Hello there.")}, virtualDevices(320, 180));
    RecordControls controls(*h.model, *h.capture, h.motion);
    controls.show();
    controls.activateWindow();
    // Shortcuts fire in the active window only, so the key presses below would do nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controls));
    const auto ctrl = [&](Qt::Key key) { QTest::keyClick(&controls, key, Qt::ControlModifier); };

    EXPECT_FALSE(controls.recordButton()->isEnabled()) << "the capture has not started";
    ctrl(Qt::Key_R);
    EXPECT_EQ(h.model->phase(), Phase::idle());

    h.start();
    // A selected step is already there, so the start of the capture is the one thing that enables
    // the button here.
    ASSERT_EQ(h.capture->state(), StudioCapture::State::running());
    EXPECT_TRUE(controls.recordButton()->isEnabled());
    h.model->setSelectedStepID(std::nullopt);
    EXPECT_FALSE(controls.recordButton()->isEnabled()) << "no step selected";
    h.model->setSelectedStepID(h.model->project().steps[0].id);
    EXPECT_TRUE(controls.recordButton()->isEnabled());

    // Pressed while idle, when the strip holds no stop button, so the shortcut has nothing to
    // trigger.
    ctrl(Qt::Key_Period);
    EXPECT_EQ(h.model->phase(), Phase::idle()) << "no stop button while idle";
    ctrl(Qt::Key_R);
    EXPECT_EQ(h.model->phase(), Phase::guiding(std::nullopt));
    // The second Ctrl+R must neither restart the guide nor leave the phase.
    ctrl(Qt::Key_R);
    EXPECT_EQ(h.model->phase(), Phase::guiding(std::nullopt)) << "no record button while a take runs";
    ctrl(Qt::Key_Period);
    EXPECT_EQ(h.synthesizer->stops, 1) << "stop silenced the guide";
    // The harness's voice reports its end when told to. The phase is checked after that report,
    // when the take is back at idle.
    h.synthesizer->reportStopped();
    EXPECT_EQ(h.model->phase(), Phase::idle());

    // The step is still selected, so losing the capture alone must disable the button.
    h.capture->stop();
    EXPECT_FALSE(controls.recordButton()->isEnabled()) << "the capture stopped";
}

}  // namespace
