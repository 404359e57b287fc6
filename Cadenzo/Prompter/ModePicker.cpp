/*
 * Builds a switch of two segments, where a click reports true for voice and false for steady. The
 * click itself changes no selection: the highlighted tile moves only when setByVoice() is called,
 * so the picker shows the state it was told. Both segments are held as QAbstractButton pointers
 * and cast back to ModeSegment to set their fields.
 */
#include "ModePicker.h"

#include "ControlLabel.h"
#include "ControlSymbol.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kSymbolHeight = 15;  // 13 pt symbols

class ModeSegment final : public QAbstractButton {
public:
    ModeSegment(QString symbol, QString key, QWidget* parent)
        : QAbstractButton(parent), m_press(new PressScale(this)), m_symbol(std::move(symbol)), m_key(std::move(key)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Keeps the button from toggling itself on a click; the selection belongs to the picker.
        setCheckable(false);
        setToolTip(Localization::text(m_key));
        setAccessibleName(Localization::text(m_key));
    }

    // Plain fields: writing them triggers nothing, so the writer must call update(), and also
    // updateGeometry() when captions changes, since sizeHint() depends on it.
    bool selected = false;
    bool captions = true;

    QSize sizeHint() const override {
        double width = ControlSymbol::width(m_symbol, kSymbolHeight);
        double height = 16;
        if (captions) {
            const QFontMetricsF metrics(ControlLabel::captionFont());
            width = std::max(width, metrics.horizontalAdvance(Localization::text(m_key)));
            height += 1 + metrics.height();
        }
        // A caption 12 high gives 16 for the symbol row, 1 for the gap, 12 for the text and 3
        // above and below: 35 in all.
        return QSize(int(std::ceil(std::max(width + 12, 32.0))), int(std::ceil(height + 6)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_press->opacity());
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 8, 8);
        if (selected) painter.fillPath(tile, Tokens::paper.color());
        const QColor content = (selected ? Tokens::sky : Tokens::paper).color();
        // Centres the block that sizeHint() measured and skips its upper margin of 3. The caption
        // then starts at top + 17, below the symbol row and the gap.
        const double top = height() / 2.0 - sizeHint().height() / 2.0 + 3;
        ControlSymbol::paint(painter, m_symbol, QRectF(0, top, width(), 16), kSymbolHeight, content);
        if (captions) {
            painter.setFont(ControlLabel::captionFont());
            painter.setPen(content);
            painter.drawText(QRectF(0, top + 17, width(), QFontMetricsF(ControlLabel::captionFont()).height()),
                             Qt::AlignCenter | Qt::TextSingleLine, Localization::text(m_key));
        }
    }

private:
    PressScale* m_press;
    QString m_symbol;
    QString m_key;
};

}  // namespace

ModePicker::ModePicker(std::function<void(bool)> choose, QWidget* parent)
    : QWidget(parent),
      m_voice(new ModeSegment(QStringLiteral("waveform"), QStringLiteral("remote.mode.voice"), this)),
      m_steady(new ModeSegment(QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("remote.mode.steady"), this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_voice, 0, Qt::AlignVCenter);
    layout->addWidget(m_steady, 0, Qt::AlignVCenter);
    setToolTip(Localization::text(QStringLiteral("remote.mode.title")));
    setAccessibleName(Localization::text(QStringLiteral("remote.mode.title")));
    connect(m_voice, &QAbstractButton::clicked, this, [choose] { choose(true); });
    connect(m_steady, &QAbstractButton::clicked, this, [choose] { choose(false); });
    // Both segments start out unselected, so without this call neither tile would be highlighted
    // at first.
    setByVoice(true);
}

void ModePicker::setByVoice(bool byVoice) {
    m_byVoice = byVoice;
    // The cast holds because the constructor creates both segments as ModeSegment.
    static_cast<ModeSegment*>(m_voice)->selected = byVoice;
    static_cast<ModeSegment*>(m_steady)->selected = !byVoice;
    m_voice->update();
    m_steady->update();
}

void ModePicker::setCaptions(bool captions) {
    for (QAbstractButton* segment : {m_voice, m_steady}) {
        static_cast<ModeSegment*>(segment)->captions = captions;
        segment->updateGeometry();
        segment->update();
    }
}

void ModePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // The radius of 10 is the segments' 8 plus the layout margin of 2, so the inner and outer
    // corners run parallel.
    tile.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(tile, Tokens::paper.color(0.1));
}
