#pragma once

#include "CadenzoKit/RemoteState.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class CommandRouting;
class ControlButton;
class GlobalShortcuts;
class HoldToSlow;
class IconButton;
class ModePicker;
class PhoneConnection;
class PrompterControls;
class QHBoxLayout;
class QLabel;
class SectionsMenu;
class SpeedStepper;

// The prompter's remote control inside the library window, shown under the script editor. It
// opens, closes and starts the prompter through the command router (the phone remote's entry
// point), and otherwise calls the controller and its engine directly. It holds no model: it is
// rendered again whenever a value it reads signals a change, and at each resize picks the first
// of three rows that fits (all captions; only the open and play captions; none).
class PrompterControlBar final : public QWidget {
    Q_OBJECT

public:
    struct Sources {
        PrompterControls* prompter = nullptr;           // required
        CommandRouting* commands = nullptr;             // required
        PhoneConnection* phones = nullptr;              // optional: no indicator without it
        const GlobalShortcuts* shortcuts = nullptr;     // optional: tooltips without key combinations
        std::function<std::optional<QUuid>()> librarySelection;
        // Opens the studio window of a script; the studio button is present only when it is set.
        std::function<void(const QUuid&)> openStudio;
    };

    explicit PrompterControlBar(Sources sources, QWidget* parent = nullptr);

    // The displayed script has no text (or there is no script).
    void setEmpty(bool empty);
    // The detail view's spoken-alias panel; the aliases button toggles it.
    void setShowAliases(bool show);
    bool showAliases() const { return m_showAliases; }
    void setOnSegments(std::function<void()> action) { m_onSegments = std::move(action); }

    // The localisation key of the motion text shown as the play button's status.
    static QString motionKey(RemoteState::Motion motion, bool followsVoice);
    // The first row whose ideal width fits `offeredWidth`, else the last.
    static int chooseRow(const std::array<int, 3>& idealWidths, int offeredWidth);

    bool savedVoice() const { return m_savedVoice; }
    int rowChoice() const { return m_rowChoice; }
    std::array<int, 3> rowWidths() const { return m_rowWidths; }

    ControlButton* openCloseButton() const { return m_openClose; }
    ControlButton* playButton() const { return m_play; }
    ModePicker* modePicker() const { return m_modePicker; }
    SpeedStepper* speedStepper() const { return m_speed; }
    HoldToSlow* holdToSlow() const { return m_hold; }
    ControlButton* previousCueButton() const { return m_previousCue; }
    SectionsMenu* sectionsMenu() const { return m_sections; }
    ControlButton* nextCueButton() const { return m_nextCue; }
    IconButton* lineBackButton() const { return m_lineBack; }
    IconButton* lineForwardButton() const { return m_lineForward; }
    IconButton* aliasesButton() const { return m_aliases; }
    IconButton* segmentsButton() const { return m_segments; }
    IconButton* panelModeButton() const { return m_panelMode; }
    ControlButton* studioButton() const { return m_studio; }
    QWidget* phoneIndicator() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void showAliasesChanged(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderState();
    void applyRow(bool captions, bool mainCaptions);
    void fitRow();

    Sources m_sources;
    bool m_isEmpty = true;
    bool m_showAliases = false;
    std::function<void()> m_onSegments;
    bool m_savedVoice = true;
    bool m_renderedVisible = false;  // the visibility the open/close button acts on
    int m_rowChoice = 0;
    std::array<int, 3> m_rowWidths{};

    // Values of the last render that the rows share.
    bool m_playing = false;
    bool m_followsVoice = true;
    QString m_motionText;

    QHBoxLayout* m_row;
    ControlButton* m_openClose;
    ControlButton* m_play;
    ModePicker* m_modePicker;
    SpeedStepper* m_speed;
    HoldToSlow* m_hold;
    ControlButton* m_previousCue;
    SectionsMenu* m_sections;
    ControlButton* m_nextCue;
    IconButton* m_lineBack;
    IconButton* m_lineForward;
    IconButton* m_aliases;
    IconButton* m_segments;
    IconButton* m_panelMode;
    ControlButton* m_studio = nullptr;
    QLabel* m_phone;
};
