/*
 * Keeps a strip of widgets in step with the content derived from the studio model's phase.
 * phaseChanged compares the new content with the shown one: the same list of parts takes new
 * values in place, a different list goes through rebuild, which deletes the old widgets and makes
 * new ones, behind a fade if motion allows. Clicks go straight to the model and change nothing
 * here until a new phase arrives. Whether the record button is enabled is worked out separately,
 * as it also depends on the selected step and the capture.
 */
#include "RecordControls.h"

#include "BusySpinner.h"
#include "NumericText.h"
#include "SymbolLabel.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/StudioCapture.h"
#include "Studio/StudioModel.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

namespace {

using Item = RecordControlsContent::Item;

class RecordingDot final : public QWidget {
public:
    explicit RecordingDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(int(RecordControls::kDotSide), int(RecordControls::kDotSide));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tokens::magenta.color());
        painter.drawEllipse(QRectF(rect()));
    }
};

QIcon symbolIcon(const QString& name, const Tokens::Color& color) {
    const double scale = qApp ? std::max(2.0, qApp->devicePixelRatio()) : 2.0;
    return QIcon(QPixmap::fromImage(SymbolImage::make(name, 14, color.color(), scale)));
}

// Makes a button named by the localised text of `key`, with the symbol in sky when prominent and
// in paper otherwise.
GlassPillButtonStyle* pill(const QString& key, const QString& symbol, bool prominent, const QKeySequence& shortcut,
                           QWidget* parent) {
    auto* button = new GlassPillButtonStyle(Localization::text(key), prominent, parent);
    button->setIcon(symbolIcon(symbol, prominent ? Tokens::sky : Tokens::paper));
    button->setIconSize(QSize(14, 14));
    // A shortcut of the button's own, which lives and dies with it, clicks at once (the
    // button's built-in shortcut would animate the click for a tenth of a second first).
    auto* keys = new QShortcut(shortcut, button);
    QObject::connect(keys, &QShortcut::activated, button, [button] {
        if (button->isEnabled()) button->click();
    });
    button->setAccessibleName(Localization::text(key));
    return button;
}

}  // namespace

// m_strip has to be declared before m_row in the class, since members are initialised in that
// order and the row is installed as the strip's layout.
RecordControls::RecordControls(StudioModel& model, StudioCapture& capture, std::shared_ptr<MotionPreferences> motion,
                               QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_capture(capture),
      m_motion(motion ? std::move(motion) : std::shared_ptr<MotionPreferences>(makeSystemMotionPreferences())),
      m_strip(new QWidget(this)),
      m_row(new QHBoxLayout(m_strip)),
      m_fadeIn(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    outer->setSpacing(0);
    outer->addWidget(m_strip);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kSpacing);

    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
    m_fadeIn->setDuration(Tokens::quick.durationMs());
    m_fadeIn->setEasingCurve(Tokens::quick.easing());
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // m_fade is set only during a fade; rebuild and the end of a fade clear it.
        if (m_fade) m_fade->setOpacity(value.toDouble());
    });
    connect(m_fadeIn, &QVariantAnimation::finished, this, [this] {
        // Drawn straight again once faded in.
        m_strip->setGraphicsEffect(nullptr);
        // Removing the effect deletes it, so the pointer would dangle.
        m_fade = nullptr;
    });

    connect(&m_model, &StudioModel::phaseChanged, this, &RecordControls::phaseChanged);
    connect(&m_model, &StudioModel::selectedStepIDChanged, this, &RecordControls::updateRecordEnabled);
    // A change to the project can affect which step is selected, so the button is checked again
    // here too.
    connect(&m_model, &StudioModel::projectChanged, this, &RecordControls::updateRecordEnabled);
    connect(&m_capture, &StudioCapture::stateChanged, this, &RecordControls::updateRecordEnabled);

    // rebuild reads m_content, so this comes first. The first content appears without a fade.
    m_content = RecordControlsContent::forPhase(m_model.phase());
    rebuild(false);
}

bool RecordControls::reduceMotion() const { return m_motion->reduceMotion(); }

bool RecordControls::isAnimating() const { return m_fadeIn->state() == QAbstractAnimation::Running; }

void RecordControls::phaseChanged() {
    RecordControlsContent next = RecordControlsContent::forPhase(m_model.phase());
    // Phases that look the same on the strip leave a running fade undisturbed.
    if (next == m_content) return;
    const bool animated = !reduceMotion();
    if (next.items == m_content.items) {
        // The same parts with new values: the countdown rolls to its next number in place.
        const int before = m_content.countdown;
        // The old number was read just above because this overwrites it: going from 3 to 2, the
        // test 2 < 3 makes the text roll downwards.
        m_content = std::move(next);
        // The symbol needs no update: guiding and recording, the phases with a label, have
        // different part lists, so a switch between them rebuilds.
        if (m_label) m_label->setText(m_content.labelText);
        if (m_countdown)
            m_countdown->setText(QString::number(m_content.countdown), animated, m_content.countdown < before);
        return;
    }
    m_content = std::move(next);
    rebuild(animated);
}

void RecordControls::rebuild(bool animated) {
    // A fade cut short does not emit finished, so its clean-up is repeated here, with the
    // animation stopped before its effect goes.
    m_fadeIn->stop();
    m_strip->setGraphicsEffect(nullptr);
    m_fade = nullptr;
    // takeAt gives up only the layout item; the widget is still a child of the strip and would
    // stay visible, so both are deleted.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The widgets behind these are gone. Parts the new content lacks stay null, which the
    // accessors and the tests in phaseChanged rely on.
    m_record = m_stop = nullptr;
    m_label = nullptr;
    m_countdown = nullptr;
    m_spinner = nullptr;

    // The order of the items is the order of the widgets in the row.
    for (const Item item : m_content.items) {
        QWidget* widget = nullptr;
        switch (item) {
        case Item::phaseLabel:
            m_label = new SymbolLabel(m_content.symbol, m_content.labelText,
                                      FontRegistry::font(FontRegistry::Family::heebo, 14, 500), Tokens::paper.color());
            // The chip goes into the row, while m_label keeps the label itself so that
            // phaseChanged can set its text.
            widget = keyCapChip(static_cast<QWidget*>(m_label), m_strip);
            break;
        case Item::countdown:
            // A plain decimal number: not localised.
            m_countdown = new NumericText(QString::number(m_content.countdown),
                                          FontRegistry::font(FontRegistry::Family::heebo, 44, 500),
                                          Tokens::paper.color(), m_strip);
            widget = m_countdown;
            break;
        case Item::recordingDot: widget = new RecordingDot(m_strip); break;
        case Item::spinner: widget = m_spinner = new BusySpinner(m_strip); break;
        case Item::stopButton:
            m_stop = pill(QStringLiteral("studio.stop"), QStringLiteral("stop.fill"), false,
                          QKeySequence(Qt::CTRL | Qt::Key_Period), m_strip);
            connect(m_stop, &QAbstractButton::clicked, &m_model, &StudioModel::stop);
            widget = m_stop;
            break;
        case Item::recordButton:
            m_record = pill(QStringLiteral("studio.record"), QStringLiteral("record.circle"), true,
                            QKeySequence(Qt::CTRL | Qt::Key_R), m_strip);
            connect(m_record, &QAbstractButton::clicked, &m_model, &StudioModel::record);
            widget = m_record;
            break;
        }
        m_row->addWidget(widget, 0, Qt::AlignVCenter);
        // At once, not on the next turn of the event loop: a shortcut needs its button shown.
        widget->show();
    }
    // A new button starts out enabled, whatever the step and the capture say.
    updateRecordEnabled();

    if (animated) {
        m_fade = new QGraphicsOpacityEffect(m_strip);
        // Transparent before the effect is installed, so the new parts are not seen at full
        // strength before the fade.
        m_fade->setOpacity(0);
        m_strip->setGraphicsEffect(m_fade);
        m_fadeIn->start();
    }
}

void RecordControls::updateRecordEnabled() {
    // There is a record button only while the content includes one; in other phases this does
    // nothing, and rebuild calls it again later.
    if (m_record) m_record->setEnabled(recordEnabled(m_model.selectedStep().has_value(), m_capture.state().kind));
}
