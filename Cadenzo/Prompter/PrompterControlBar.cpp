/*
 * Builds the prompter's row of controls and keeps it true to the controller, the command router,
 * the engine and the bound phones. The constructor connects their change signals to renderState,
 * which reads the sources afresh, sets what is enabled and stores the few values the captions
 * depend on. It ends in fitRow, which applies and measures three caption densities through
 * applyRow and settles on one. A resize enters at fitRow directly and reuses the stored values, so
 * those must be current before fitRow runs.
 */
#include "PrompterControlBar.h"

#include "CommandRouting.h"
#include "ControlButton.h"
#include "ControlSymbol.h"
#include "CueNavigation.h"
#include "HoldToSlow.h"
#include "IconButton.h"
#include "ModePicker.h"
#include "PhoneConnection.h"
#include "PrompterControls.h"
#include "PrompterEngine.h"
#include "SectionsMenu.h"
#include "SpeedStepper.h"
#include "Audio/VoiceSettings.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// The margins enter three sums that must agree: the outer layout's contents margins, the width
// fitRow offers to the row, and sizeHint.
constexpr int kMarginX = 8;
constexpr int kMarginY = 4;

// A faint paper line 1 × 24 pt between the groups, with 3 pt on each side.
class Divider final : public QWidget {
public:
    // The width here and the x position in paintEvent belong together: 3 + 1 + 3 = 7. Change one
    // and the line is no longer centred.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(7, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(3, 0, 1, 24), Tokens::paper.color(0.18));
    }
};

// Draws into a 36 × 36 pixel image whose pixel ratio is 2, so the painter works in 18 × 18 logical
// units and the symbol stays sharp on high-density screens.
QPixmap phoneSymbol() {
    constexpr int kSide = 18;
    QImage image(kSide * 2, kSide * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, so it must be cleared before a symbol with
    // see-through parts is drawn on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ControlSymbol::paint(painter, QStringLiteral("iphone.radiowaves.left.and.right"), QRectF(0, 0, kSide, kSide), 14,
                         Tokens::paper.color());
    // The painter has to let go of the image before it is converted to a pixmap.
    painter.end();
    return QPixmap::fromImage(image);
}

// Gathers what the caption buttons share. The label starts out equal to the caption key; applyRow
// replaces it for the studio button, whose label differs.
ControlButton::Values buttonValues(const QString& caption, const QString& symbol, std::optional<QString> hotkey, bool captions) {
    ControlButton::Values values;
    values.caption = caption;
    values.symbol = symbol;
    values.hotkey = std::move(hotkey);
    values.label = caption;
    values.captions = captions;
    return values;
}

}  // namespace

// `prompter` and `commands` are dereferenced straight away and must not be null. The `sources`
// parameter has been moved from by the time the body runs, so the body and the button actions read
// m_sources.
PrompterControlBar::PrompterControlBar(Sources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_savedVoice(VoiceSettings::load().followVoice) {
    PrompterControls& prompter = *m_sources.prompter;
    CommandRouting& commands = *m_sources.commands;
    PrompterEngine& engine = prompter.engine();
    const GlobalShortcuts* shortcuts = m_sources.shortcuts;

    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Tokens::paper.color());
    setPalette(colours);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_openClose = new ControlButton(shortcuts, [this] {
        // Acts on the visibility last rendered, not on the live one, so that a press does what the
        // button's caption says.
        if (m_renderedVisible) m_sources.commands->handle(RemoteCommand::HidePrompter{});
        else m_sources.commands->handle(RemoteCommand::ShowPrompter{});
    }, this);
    m_play = new ControlButton(shortcuts, [this] { m_sources.commands->handle(RemoteCommand::TogglePlay{}); }, this);
    m_modePicker = new ModePicker([this](bool byVoice) {
        // While the prompter is hidden, renderState shows m_savedVoice, so it is updated first.
        // The explicit render shows the new choice even if no source signals a change.
        m_savedVoice = byVoice;
        m_sources.prompter->setFollowsVoice(byVoice);
        renderState();
    }, this);
    m_speed = new SpeedStepper(engine, shortcuts, this);
    m_hold = new HoldToSlow(commands, this);
    m_previousCue = new ControlButton(shortcuts, [this] {
        CueNavigation::goToPreviousCue(m_sources.prompter->engine());
    }, this);
    m_sections = new SectionsMenu(prompter, this);
    m_nextCue = new ControlButton(shortcuts, [this] {
        CueNavigation::goToNextCue(m_sources.prompter->engine());
    }, this);
    m_lineBack = new IconButton(shortcuts, [this] { m_sources.prompter->engine().step(-1); }, this);
    m_lineForward = new IconButton(shortcuts, [this] { m_sources.prompter->engine().nudge(1.0); }, this);
    m_aliases = new IconButton(shortcuts, [this] { setShowAliases(!m_showAliases); }, this);
    m_segments = new IconButton(shortcuts, [this] {
        if (m_onSegments) m_onSegments();
    }, this);
    m_panelMode = new IconButton(shortcuts, [this] { m_sources.prompter->toggleMode(); }, this);
    // Without openStudio the button is not created and m_studio stays null, which is why later
    // uses of it are guarded.
    if (m_sources.openStudio) {
        m_studio = new ControlButton(shortcuts, [this] {
            // A missing librarySelection callback counts as no selection, and a press without a
            // selection does nothing.
            const auto selection = m_sources.librarySelection ? m_sources.librarySelection() : std::nullopt;
            if (selection) m_sources.openStudio(*selection);
        }, this);
    }
    m_phone = new QLabel(this);
    m_phone->setPixmap(phoneSymbol());
    m_phone->setAccessibleName(Localization::text(QStringLiteral("remote.indicator.help")));
    m_phone->hide();

    // The equal stretches on both sides keep the row centred. The row is a layout of its own so
    // that fitRow can measure it without the stretches and margins.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kMarginX, kMarginY, kMarginX, kMarginY);
    outer->setSpacing(0);
    // The bar takes any offered width; it picks its row to suit.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    m_row = new QHBoxLayout;
    m_row->setSpacing(2);
    outer->addStretch(1);
    outer->addLayout(m_row);
    outer->addStretch(1);
    // The order of this list is the order on screen. The studio button, when there is one, and the
    // phone symbol follow it.
    const QList<QWidget*> items{m_openClose, m_play, new Divider(this), m_modePicker, m_speed, m_hold, new Divider(this),
                                m_previousCue, m_sections, m_nextCue, new Divider(this), m_lineBack, m_lineForward,
                                m_aliases, m_segments, m_panelMode};
    for (QWidget* item : items) m_row->addWidget(item, 0, Qt::AlignVCenter);
    if (m_studio) m_row->addWidget(m_studio, 0, Qt::AlignVCenter);
    m_row->addWidget(m_phone, 0, Qt::AlignVCenter);

    // Rendered again on every change of what it reads, and only then.
    connect(&prompter, &PrompterControls::isVisibleChanged, this, [this] {
        // The saved choice is what the bar shows once the prompter is hidden, so it is loaded
        // again before that render.
        m_savedVoice = VoiceSettings::load().followVoice;
        renderState();
    });
    connect(&prompter, &PrompterControls::cuesChanged, this, &PrompterControlBar::renderState);
    connect(&prompter, &PrompterControls::modeChanged, this, &PrompterControlBar::renderState);
    connect(&commands, &CommandRouting::stateChanged, this, &PrompterControlBar::renderState);
    connect(&engine, &PrompterEngine::isRunningChanged, this, &PrompterControlBar::renderState);
    connect(&engine, &PrompterEngine::countdownChanged, this, &PrompterControlBar::renderState);
    connect(&engine, &PrompterEngine::followsVoiceChanged, this, &PrompterControlBar::renderState);
    connect(&engine, &PrompterEngine::tracksWordsChanged, this, &PrompterControlBar::renderState);
    connect(&engine, &PrompterEngine::isHearingSpeechChanged, this, &PrompterControlBar::renderState);
    if (m_sources.phones) connect(m_sources.phones, &PhoneConnection::connectedChanged, this, &PrompterControlBar::renderState);
    // The captions and icons are first filled in here; until this call the buttons have been given
    // no values.
    renderState();
}

void PrompterControlBar::setEmpty(bool empty) {
    if (empty == m_isEmpty) return;
    m_isEmpty = empty;
    renderState();
}

void PrompterControlBar::setShowAliases(bool show) {
    // Returning on an equal value ends the round trip when a listener of showAliasesChanged sets
    // the same value back.
    if (show == m_showAliases) return;
    m_showAliases = show;
    renderState();
    emit showAliasesChanged(show);
}

// `followsVoice` changes the result for `paused` alone. The return after the switch covers a value
// outside the enumerators.
QString PrompterControlBar::motionKey(RemoteState::Motion motion, bool followsVoice) {
    switch (motion) {
    case RemoteState::Motion::closed: return QStringLiteral("mac.motion.closed");
    case RemoteState::Motion::paused:
        return followsVoice ? QStringLiteral("remote.motion.pausedVoice") : QStringLiteral("remote.motion.paused");
    case RemoteState::Motion::countdown: return QStringLiteral("remote.motion.countdown");
    case RemoteState::Motion::listening: return QStringLiteral("remote.motion.listening");
    case RemoteState::Motion::following: return QStringLiteral("remote.motion.following");
    case RemoteState::Motion::steady: return QStringLiteral("remote.motion.steady");
    }
    return QStringLiteral("mac.motion.closed");
}

// A width equal to the offer counts as fitting. With ideal widths 900, 700 and 500, an offer of
// 720 gives row 1; an offer of 400 gives row 2, although that row does not fit either.
int PrompterControlBar::chooseRow(const std::array<int, 3>& idealWidths, int offeredWidth) {
    for (int i = 0; i < 3; ++i)
        if (idealWidths[i] <= offeredWidth) return i;
    return 2;
}

void PrompterControlBar::renderState() {
    PrompterControls& prompter = *m_sources.prompter;
    const PrompterEngine& engine = prompter.engine();
    const bool visible = prompter.isVisible();
    m_renderedVisible = visible;
    // A running countdown counts as playing, so the play button already offers to pause during it.
    m_playing = visible && (engine.isRunning() || engine.countdown().has_value());
    const bool hasCues = visible && !prompter.cues().isEmpty();
    // An open prompter follows the router's state; a hidden one shows the saved choice it would
    // open with.
    m_followsVoice = visible ? m_sources.commands->followsVoice() : m_savedVoice;
    const bool steady = !m_followsVoice;
    m_motionText = Localization::text(motionKey(m_sources.commands->motion(), m_followsVoice));

    // Equivalent to `visible || !m_isEmpty`: an empty script blocks opening, but a prompter that
    // is already open can still be closed.
    m_openClose->setEnabled(!(!visible && m_isEmpty));
    m_play->setEnabled(!(!visible && m_isEmpty));
    m_modePicker->setByVoice(m_followsVoice);
    // Speed can be set while the prompter is hidden, provided the voice does not steer. Holding to
    // slow also needs an open prompter.
    m_speed->setEnabled(!m_followsVoice);
    m_hold->setEnabled(visible && steady);
    m_previousCue->setEnabled(hasCues);
    m_sections->setEnabled(hasCues);
    m_nextCue->setEnabled(hasCues);
    m_lineBack->setEnabled(visible);
    m_lineForward->setEnabled(visible);
    // Segments and studio work on the script itself, so they depend on its text and not on whether
    // the prompter is open.
    m_segments->setEnabled(!m_isEmpty);
    if (m_studio) m_studio->setEnabled(!m_isEmpty);

    m_lineBack->setValues(QStringLiteral("chevron.up"), QStringLiteral("lineBack"), QStringLiteral("remote.lineBack"), false);
    m_lineForward->setValues(QStringLiteral("chevron.down"), std::nullopt, QStringLiteral("remote.lineForward"), false);
    m_aliases->setValues(QStringLiteral("character.bubble"), std::nullopt, QStringLiteral("aliases.title"), m_showAliases);
    m_segments->setValues(QStringLiteral("scissors"), std::nullopt, QStringLiteral("segments.title"), false);
    // The icon and text name the mode a press leads to, not the current one.
    if (prompter.isFloatingMode())
        m_panelMode->setValues(QStringLiteral("menubar.rectangle"), QStringLiteral("toggleMode"), QStringLiteral("prompter.mode.toNotch"), false);
    else
        m_panelMode->setValues(QStringLiteral("macwindow"), QStringLiteral("toggleMode"), QStringLiteral("prompter.mode.toFloating"), false);

    // No phone source is treated like an empty list. With several phones bound, the tooltip names
    // the first.
    const QList<PhoneConnection::Phone> phones = m_sources.phones ? m_sources.phones->connected() : QList<PhoneConnection::Phone>();
    m_phone->setVisible(!phones.isEmpty());
    m_phone->setToolTip(phones.isEmpty() ? QString() : phones.first().name);

    // Captions may have changed length in this render, so the row must be measured again even
    // though the bar's own width is the same.
    fitRow();
    update();
}

// Gives the buttons the captions and icons of one row. `mainCaptions` covers open/close and play,
// `captions` the rest. It works from the values renderState stored, because fitRow calls it four
// times per fit and the tries must differ in nothing but captions.
void PrompterControlBar::applyRow(bool captions, bool mainCaptions) {
    const bool visible = m_renderedVisible;
    ControlButton::Values openClose = buttonValues(visible ? QStringLiteral("remote.notch.close") : QStringLiteral("remote.notch.open"),
                                                   visible ? QStringLiteral("rectangle.topthird.inset.filled") : QStringLiteral("rectangle"),
                                                   std::nullopt, mainCaptions);
    // Lists both captions this button alternates between; a further caption would have to be added
    // here as well.
    openClose.reserving = {QStringLiteral("remote.notch.open"), QStringLiteral("remote.notch.close")};
    m_openClose->setValues(openClose);

    // Pause wins whenever something is playing. Otherwise the caption tells what a press will
    // start: listening in voice mode, scrolling at a fixed speed.
    ControlButton::Values play = buttonValues(
        m_playing ? QStringLiteral("remote.pause") : m_followsVoice ? QStringLiteral("remote.action.listen") : QStringLiteral("remote.action.scroll"),
        m_playing ? QStringLiteral("pause.fill") : m_followsVoice ? QStringLiteral("waveform") : QStringLiteral("play.fill"),
        QStringLiteral("pauseResume"), mainCaptions);
    play.prominent = true;
    play.status = m_motionText;
    play.reserving = {QStringLiteral("remote.pause"), QStringLiteral("remote.action.listen"), QStringLiteral("remote.action.scroll")};
    m_play->setValues(play);

    m_modePicker->setCaptions(captions);
    m_speed->setCaptions(captions);
    m_hold->setCaptions(captions);
    m_previousCue->setValues(buttonValues(QStringLiteral("remote.cue.previous"), QStringLiteral("backward.end"), QStringLiteral("previousCue"), captions));
    m_sections->setCaptions(captions);
    m_nextCue->setValues(buttonValues(QStringLiteral("remote.cue.next"), QStringLiteral("forward.end"), QStringLiteral("nextCue"), captions));
    if (m_studio) {
        ControlButton::Values studio = buttonValues(QStringLiteral("controls.studio"), QStringLiteral("video"), std::nullopt, captions);
        studio.label = QStringLiteral("studio.open");
        m_studio->setValues(studio);
    }
}

// Measures each row by really applying it, since the widths depend on the translated captions. For
// example, a bar 820 wide offers 820 - 16 = 804; measured widths of 900, 760 and 420 give row 1,
// where open and play alone keep their captions.
void PrompterControlBar::fitRow() {
    constexpr std::array<std::pair<bool, bool>, 3> kRows{{{true, true}, {false, true}, {false, false}}};
    for (int i = 0; i < 3; ++i) {
        applyRow(kRows[i].first, kRows[i].second);
        // Drops the layout's cached size so that sizeHint reflects the captions just applied.
        m_row->invalidate();
        m_rowWidths[i] = m_row->sizeHint().width();
    }
    m_rowChoice = chooseRow(m_rowWidths, width() - 2 * kMarginX);
    // The measuring loop leaves the row without captions in place, so the chosen one has to be
    // applied again.
    applyRow(kRows[m_rowChoice].first, kRows[m_rowChoice].second);
    m_row->invalidate();
    // Place the controls of the chosen row now, not at the next turn of the event loop.
    layout()->activate();
}

// Reports the size of the row currently applied, so the hint changes with the chosen row.
QSize PrompterControlBar::sizeHint() const {
    const QSize row = m_row->sizeHint();
    return {row.width() + 2 * kMarginX, row.height() + 2 * kMarginY};
}

// A minimum width of 0 lets the window become narrower than the current row. With the row's own
// width as the minimum, the bar could not shrink to the point where a shorter row is chosen.
QSize PrompterControlBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

// A resize changes no state, so the row is fitted again without a full render.
void PrompterControlBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRow();
}

void PrompterControlBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(background, Tokens::navy.color(0.5));
}

// Defined here because the header merely forward-declares QLabel, and the conversion to QWidget*
// needs the complete type.
QWidget* PrompterControlBar::phoneIndicator() const { return m_phone; }
