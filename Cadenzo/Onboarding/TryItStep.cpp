/*
 * Shows a button and three check rows that mirror the prompter, the microphone and the word
 * tracker. Signals from these objects all lead to refresh(), which reads their present state,
 * passes it through the pure function checklist() and writes the result to the rows, the button
 * title and the denied notice. The button's own action changes no row directly; the rows follow
 * when the prompter reports its change.
 */
#include "TryItStep.h"

#include "CheckRow.h"
#include "OnboardingText.h"

#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Prompter/PrompterController.h"
#include "Scripts/LibraryModel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

}  // namespace

// A following tracker counts as hearing, so the second line stays ticked in a pause between words:
// listening, no speech, following gives heard = true. Speech alone is not enough: with the
// microphone not listening and the tracker not following, heard is false.
TryItStep::Checklist TryItStep::checklist(bool prompterVisible, const VoiceInput::Status& voice, bool hearingSpeech,
                                          WordTracker::Status tracker) {
    const bool following = tracker == WordTracker::Status::following;
    const bool listening = voice.kind == VoiceInput::Status::Kind::listening;
    return {prompterVisible, (listening && hearingSpeech) || following, following};
}

TryItStep::TryItStep(const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Built without a title; the refresh() at the end of the constructor sets it.
    m_open = new GlassPillButtonStyle(QString(), true, this);
    m_open->setIconSize(QSize(12, 12));
    m_open->setIcon(QPixmap::fromImage(SymbolImage::make(QStringLiteral("play.fill"), 12, Tokens::sky.color(), 2)));
    connect(m_open, &QAbstractButton::clicked, this, &TryItStep::openPracticeScript);
    layout->addWidget(m_open, 0, Qt::AlignLeading);

    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    // The order must match the Line enum and the indices used in shown() and refresh(), since rows
    // are found by position alone.
    const char* keys[] = {"onboarding.try.check.open", "onboarding.try.check.heard", "onboarding.try.check.following"};
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i] = new CheckRow(text(keys[i]), environment.clock, this);
        list->addWidget(m_rows[i]);
    }
    layout->addLayout(list);

    m_denied = OnboardingText::label(text("onboarding.try.denied"), 14, 400, 1.0, 0, true, this);
    layout->addWidget(m_denied);
    layout->addStretch(1);
    layout->addWidget(OnboardingText::label(text("onboarding.try.privacy"), 13, 400, 0.9, 0, true, this));

    // The prompter, the microphone and the tracker may each be null, and then their signals are
    // left out. `this` as the context object ends the connections when the page is destroyed,
    // which happens while these objects live on.
    if (PrompterController* prompter = m_environment.prompter) {
        connect(prompter, &PrompterController::isVisibleChanged, this, [this] { refresh(false); });
        connect(&prompter->engine(), &PrompterEngine::isHearingSpeechChanged, this, [this] { refresh(false); });
    }
    if (m_environment.voice) connect(m_environment.voice, &VoiceInput::statusChanged, this, [this] { refresh(false); });
    // A change of the tracker's state animates the checklist.
    if (m_environment.tracker) connect(m_environment.tracker, &WordTracker::statusChanged, this, [this] { refresh(true); });
    // Sets the first state without animation, so lines that already hold appear ticked at once.
    refresh(false);
}

// Reads the rows themselves, so it tells what was last set, not what the services say now.
TryItStep::Checklist TryItStep::shown() const {
    return {m_rows[0]->isDone(), m_rows[1]->isDone(), m_rows[2]->isDone()};
}

// Works out every line on each call, whichever signal came. A missing object counts as hidden,
// silent or off.
void TryItStep::refresh(bool animated) {
    const PrompterController* prompter = m_environment.prompter;
    const bool visible = prompter && prompter->isVisible();
    const VoiceInput::Status voice = m_environment.voice ? m_environment.voice->status() : VoiceInput::Status::off();
    const Checklist lines = checklist(visible, voice, prompter && prompter->engine().isHearingSpeech(),
                                      m_environment.tracker ? m_environment.tracker->status() : WordTracker::Status::off);
    m_rows[0]->setDone(lines.open, animated);
    m_rows[1]->setDone(lines.heard, animated);
    m_rows[2]->setDone(lines.following, animated);
    const QString title = text(visible ? "onboarding.try.again" : "onboarding.try.open");
    // Only a real change of title touches the button; updateGeometry() then makes the layout ask
    // for its new width.
    if (m_open->text() != title) {
        m_open->setText(title);
        m_open->updateGeometry();
    }
    m_denied->setVisible(voice.kind == VoiceInput::Status::Kind::denied);
}

void TryItStep::openPracticeScript() {
    // Comes before the library is read, so that a script added here can be found by the loop
    // below.
    if (m_environment.addSampleScriptIfEmpty) m_environment.addSampleScriptIfEmpty();
    const QString practice = text("sample.practice.title");
    if (m_environment.library) {
        // Newest first: the first script of that exact title.
        for (const Script& script : m_environment.library->scripts()) {
            // The match is exact and case-sensitive, against the title in the current language.
            if (script.title != practice) continue;
            if (m_environment.showPrompterFor) m_environment.showPrompterFor(script);
            break;
        }
    }
    // Reached with or without a match. If the call above has already made the prompter visible, it
    // is not shown a second time; without a prompter nothing happens here.
    if (m_environment.prompter && !m_environment.prompter->isVisible() && m_environment.showPrompter) m_environment.showPrompter();
}
