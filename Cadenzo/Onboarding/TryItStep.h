#pragma once

#include "OnboardingEnvironment.h"

#include "Audio/VoiceInput.h"
#include "VoiceFollowing/WordTracker.h"

#include <QWidget>

#include <array>

class CheckRow;
class GlassPillButtonStyle;
class QLabel;

// The try-it page's content: a button that opens the prompter on the practice script, and a
// live checklist of three things — the prompter is open, the application hears the user, the
// prompter follows the words. Nothing is stored: every line is worked out afresh from the
// prompter, the microphone and the word tracker whenever one of them changes, so a line can
// untick again. The step never asks for the microphone itself; while access is denied it says
// so. Main thread only.
class TryItStep final : public QWidget {
    Q_OBJECT
public:
    enum class Line { open, heard, following };

    struct Checklist {
        bool open = false;
        bool heard = false;
        bool following = false;
        friend bool operator==(const Checklist&, const Checklist&) = default;
    };
    // The lines for a state: open while the prompter shows; heard while the microphone listens
    // and speech is heard, or while the tracker follows; following while the tracker follows.
    static Checklist checklist(bool prompterVisible, const VoiceInput::Status& voice, bool hearingSpeech,
                               WordTracker::Status tracker);

    explicit TryItStep(const OnboardingEnvironment& environment, QWidget* parent = nullptr);

    // The open button's action: adds the practice script to an empty library, shows the prompter
    // with the newest script titled like the practice script, and otherwise (when no such
    // script made the prompter visible) with the selected script.
    void openPracticeScript();

    Checklist shown() const;
    GlassPillButtonStyle* openButton() const { return m_open; }
    CheckRow* row(Line line) const { return m_rows[size_t(line)]; }
    QLabel* deniedNotice() const { return m_denied; }

private:
    void refresh(bool animated);

    OnboardingEnvironment m_environment;
    GlassPillButtonStyle* m_open;
    std::array<CheckRow*, 3> m_rows{};
    QLabel* m_denied;
};
