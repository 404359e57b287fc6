/*
 * Builds the sheet around a SegmentEditorPresenter and redraws it from the presenter's answers.
 * The constructor makes the lasting parts, which are the toolbar, intro, preset buttons, summary
 * and an empty box for segments, and then refresh() fills them. A click on a preset, cut or join
 * control goes through changeSplits(), which edits the presenter's keys and calls refresh(), and
 * that throws away the cards and builds them anew with fresh indices. save() counts the lost
 * takes, asks if there are some, hands the keys to the callback and accepts the dialog.
 */
#include "SegmentEditorView.h"

#include "StudioSheetStyle.h"
#include "SymbolLabel.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Scripts/TextDirection.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Presenter = SegmentEditorPresenter;

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

// A preset: its title over its detail on the tinted rounded background, selected while active.
class PresetButton final : public QAbstractButton {
public:
    static constexpr int kMinimumHeight = 56;
    static constexpr double kCornerRadius = 14;

    PresetButton(const QString& title, QWidget* parent) : QAbstractButton(parent), m_press(this) {
        setText(title);
        setCheckable(true);
        setMinimumHeight(kMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // A click chooses; the checked state follows the active preset only.
        connect(this, &QAbstractButton::clicked, this, [this] { setChecked(!isChecked()); });
    }

    void setDetail(const QString& detail) {
        // The description doubles as storage for the second line: paintEvent() reads it back, so
        // screen readers and the picture give the same text.
        setAccessibleDescription(detail);
        update();
    }
    QSize sizeHint() const override { return {120, kMinimumHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? Tokens::paper.color() : Tokens::navy.color(0.5));
        painter.drawPath(GlassPanel::roundedRect(QRectF(rect()), kCornerRadius));
        // Set after the background is painted, so the press fade touches the two text lines and
        // leaves the filled shape as it is.
        painter.setOpacity(m_press.opacity());
        const QColor foreground = selected ? Tokens::navy.color() : Tokens::paper.color();
        const QRectF inner = QRectF(rect()).adjusted(6, 4, -6, -4);
        const QFont titleFont = heebo(15, 500);
        const QFont detailFont = heebo(12, 400);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF detailMetrics(detailFont);
        const double total = titleMetrics.height() + 2 + detailMetrics.height();
        // Centres both lines as one block: in a button 56 high the inner box is 48, so lines of 22
        // and 18 with the gap of 2 make 42 and start at y 7.
        const double top = inner.center().y() - total / 2;
        drawLine(painter, text(), titleFont, foreground, QRectF(inner.left(), top, inner.width(), titleMetrics.height()));
        QColor dim = foreground;
        dim.setAlphaF(0.75f);
        drawLine(painter, accessibleDescription(), detailFont, dim,
                 QRectF(inner.left(), top + titleMetrics.height() + 2, inner.width(), detailMetrics.height()));
    }

private:
    // One line, shrunk to 0.8 of its size before it is cut short.
    static void drawLine(QPainter& painter, const QString& line, QFont font, const QColor& color, const QRectF& box) {
        // A QFont is sized either in pixels or in points, and pixelSize() is -1 for the latter, so
        // the size is read and written back in the same unit.
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
        const double width = QFontMetricsF(font).horizontalAdvance(line);
        if (width > box.width() && width > 0) {
            // In a box 90 wide, a line of 100 turns 15 pixels into 13.5, cut to 13. A line of 200
            // would need 0.45, stops at 0.8 with 12 pixels, and is elided below.
            const double scaled = std::max(0.8, box.width() / width) * size;
            if (font.pixelSize() > 0) font.setPixelSize(std::max(1, int(scaled)));
            else font.setPointSizeF(scaled);
        }
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, QFontMetricsF(font).elidedText(line, Qt::ElideRight, box.width()));
    }

    PressScale m_press;
};

// A plain button drawn by a function, with the press fade.
class DrawnButton final : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;

    DrawnButton(int height, Painter paint, QWidget* parent)
        : QAbstractButton(parent), m_paint(std::move(paint)), m_press(this), m_height(height) {
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {m_width, m_height}; }
    void setPreferredWidth(int width) {
        m_width = width;
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before the callback runs, so a paint function that wants its own transparency must
        // multiply the current opacity; setting it outright would lose the press fade.
        painter.setOpacity(m_press.opacity());
        m_paint(painter, QRectF(rect()));
    }

private:
    Painter m_paint;
    PressScale m_press;
    int m_height;
    int m_width = 80;
};

// Renders at the application's pixel ratio, or 1 without an application. Callers divide the
// image's pixel size by its own ratio for layout: 26 pixels at ratio 2 take 13.
QImage symbol(const QString& name, double points, const QColor& color) {
    return SymbolImage::make(name, points, color, qApp ? qApp->devicePixelRatio() : 1.0);
}

// A segment's card: the glass panel on a rounded rectangle of radius 14.
class SegmentCard final : public QWidget {
public:
    static constexpr double kCornerRadius = 14;
    static constexpr int kInset = 16;

    // The card paints a rounded panel itself, so the corners outside it need to let the backdrop
    // through.
    explicit SegmentCard(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const GlassPanel glass{GlassPanel::roundedRect(QRectF(rect()), kCornerRadius), true, true};
        glass.paintBackground(painter);
        glass.paintBorder(painter);
    }
};

}  // namespace

// The dialogs object is kept as a reference and must outlive the sheet. The power state is read
// during construction alone and may be null, which counts as normal power.
SegmentEditorView::SegmentEditorView(RecordingProject project, QString script, SaveAction onSave, Dialogs& dialogs,
                                     const PowerState* power, QWidget* parent)
    : QDialog(parent), m_presenter(std::move(project), std::move(script)), m_onSave(std::move(onSave)), m_dialogs(dialogs) {
    setWindowTitle(Localization::text(QStringLiteral("segments.title")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Opens at 580 by 700. A hidden widget gets its resize event no sooner than when it is shown,
    // so resizeEvent() finds m_backdrop already made.
    resize(kMinimumWidth + 60, kMinimumHeight + 140);
    StudioSheetStyle::applyPaperText(this);

    const bool lowPower = power && power->lowPowerMode();
    m_backdrop = new FlutedBackdrop(StudioSheetStyle::flute(lowPower), this);
    // The backdrop is in no layout: lower() puts it behind its siblings and resizeEvent() gives it
    // its size.
    m_backdrop->lower();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: cancel in the cancellation place, save (semibold) in the confirming one.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(kInset, 12, kInset, 4);
    m_cancel = new QPushButton(Localization::text(QStringLiteral("common.cancel")), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(Localization::text(QStringLiteral("segments.title")), this);
    title->setFont(heebo(16, 600));
    m_save = new QPushButton(Localization::text(QStringLiteral("segments.save")), this);
    m_save->setFont(heebo(14, 600));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SegmentEditorView::save);
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    toolbar->addWidget(title);
    toolbar->addStretch(1);
    toolbar->addWidget(m_save);
    outer->addLayout(toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with no horizontal bar the word-wrapped labels
    // break their lines instead of running out of view.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kRowSpacing);

    m_intro = new QLabel(Localization::text(QStringLiteral("segments.intro")), content);
    m_intro->setFont(heebo(15, 400));
    m_intro->setWordWrap(true);
    StudioSheetStyle::setTextOpacity(m_intro, 0.8);
    column->addWidget(m_intro);

    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    // refresh() pairs these buttons with allPresets() by index, so they must be added in that
    // order.
    for (const Presenter::Preset preset : Presenter::allPresets()) {
        auto* button = new PresetButton(Localization::text(Presenter::titleKey(preset)), content);
        // Slots run in the order they were connected: the button's own slot first undoes the
        // click's toggle, then this one applies the preset and refresh() sets the final checked
        // state.
        connect(button, &QAbstractButton::clicked, this, [this, preset] {
            changeSplits([this, preset] { m_presenter.applyPreset(preset); });
        });
        presets->addWidget(button, 1);
        m_presetButtons << button;
    }
    column->addLayout(presets);

    m_summary = new QLabel(content);
    m_summary->setFont(heebo(14, 500));
    StudioSheetStyle::setTextOpacity(m_summary, 0.7);
    column->addWidget(m_summary);

    m_segmentsBox = new QWidget(content);
    m_segmentsLayout = new QVBoxLayout(m_segmentsBox);
    m_segmentsLayout->setContentsMargins(0, 0, 0, 0);
    m_segmentsLayout->setSpacing(0);
    column->addWidget(m_segmentsBox);
    column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    refresh();
}

void SegmentEditorView::changeSplits(const std::function<void()>& change) {
    change();
    refresh();
}

void SegmentEditorView::refresh() {
    const std::optional<Presenter::Preset> active = m_presenter.activePreset();
    const QList<Presenter::Preset> presets = Presenter::allPresets();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        // The cast holds because the constructor puts nothing but PresetButton objects in this
        // list.
        auto* button = static_cast<PresetButton*>(m_presetButtons[i]);
        button->setDetail(m_presenter.presetDetail(presets[i]));
        // With no active preset the optional is empty and equals none of them, so all three
        // buttons end up unchecked.
        button->setChecked(active == presets[i]);
    }
    m_summary->setText(m_presenter.summaryText());

    // The segments are built again; later, not now, the old ones go (a click inside one of
    // them is what changed the keys).
    while (QLayoutItem* item = m_segmentsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing beside the new ones. Its child controls are destroyed with it.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that leaves the widget itself alone.
        delete item;
    }
    // These containers refer to the widgets just scheduled for deletion; once they are emptied,
    // the lookups by index give null or 0 for an entry that no longer exists.
    m_cards.clear();
    m_joins.clear();
    m_cuts.clear();
    m_unitLabels.clear();
    m_recordedMarks.clear();
    m_lengthLabels.clear();
    m_spaces.clear();

    // Decided once over the whole script, so a sentence in another language does not switch
    // direction by itself.
    const bool rtl = TextDirection::detectDirection(m_presenter.script(), TextDirection::rtl) == TextDirection::rtl;
    const QList<StepSplitter::Unit>& units = m_presenter.units();
    const QList<Presenter::Segment> segments = m_presenter.segments();
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const Presenter::Segment& segment = segments[k];
        if (k > 0) {
            const QFont joinFont = heebo(13, 500);
            const QString joinText = Localization::text(QStringLiteral("segments.join"));
            // The text and font are captured by value because painting happens after this loop's
            // locals are gone.
            auto* join = new DrawnButton(32, [joinText, joinFont](QPainter& painter, const QRectF& box) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Tokens::navy.color(0.5));
                painter.drawPath(GlassPanel::capsule(box));
                const QImage link = symbol(QStringLiteral("link"), 13, Tokens::paper.color());
                painter.setFont(joinFont);
                painter.setPen(Tokens::paper.color());
                const double textWidth = QFontMetricsF(joinFont).horizontalAdvance(joinText);
                const double iconWidth = link.isNull() ? 0 : link.width() / link.devicePixelRatio() + 6;
                // Centres icon and text as one block. With text 60 wide and an icon of 13, the
                // icon part is 19 and the button 107 wide, so x starts at 14 and the text at 33,
                // leaving 14 at the right. Without an image the text alone is centred.
                double x = box.center().x() - (textWidth + iconWidth) / 2;
                if (!link.isNull()) {
                    const double h = link.height() / link.devicePixelRatio();
                    painter.drawImage(QPointF(x, box.center().y() - h / 2), link);
                    x += iconWidth;
                }
                painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, joinText);
            }, m_segmentsBox);
            join->setText(joinText);
            join->setAccessibleName(joinText);
            join->setPreferredWidth(int(QFontMetricsF(joinFont).horizontalAdvance(joinText)) + 13 + 6 + 28);
            // The captured k stays right for as long as the button is in use, as a click that
            // changes the keys goes through refresh(), which replaces the button.
            connect(join, &QAbstractButton::clicked, this, [this, k] { changeSplits([this, k] { m_presenter.join(k); }); });
            auto* joinRow = new QWidget(m_segmentsBox);
            auto* joinLayout = new QHBoxLayout(joinRow);
            joinLayout->setContentsMargins(0, 8, 0, 8);
            joinLayout->addStretch(1);
            joinLayout->addWidget(join);
            joinLayout->addStretch(1);
            m_segmentsLayout->addWidget(joinRow);
            m_joins.insert(k, join);
        }

        auto* card = new SegmentCard(m_segmentsBox);
        card->setAccessibleName(segment.title);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(SegmentCard::kInset, SegmentCard::kInset, SegmentCard::kInset, SegmentCard::kInset);
        cardLayout->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        auto* title = new QLabel(segment.title, card);
        title->setFont(heebo(16, 500));
        title->setTextFormat(Qt::PlainText);
        header->addWidget(title);
        header->addStretch(1);
        if (segment.recorded) {
            auto* mark = new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                         Localization::text(QStringLiteral("segments.recorded")), heebo(12, 500),
                                         Tokens::sky.color(), card);
            header->addWidget(mark);
            m_recordedMarks.insert(k, mark);
        }
        auto* length = new QLabel(segment.lengthText, card);
        QFont lengthFont = QGuiApplication::font();
        lengthFont.setPixelSize(12);
        lengthFont.setWeight(QFont::Medium);
        lengthFont.setStyleHint(QFont::SansSerif);
        length->setFont(lengthFont);
        StudioSheetStyle::setTextOpacity(length, 0.65);
        header->addWidget(length);
        cardLayout->addLayout(header);
        cardLayout->addSpacing(8);

        // Here i counts units over the whole script, not within the card, which is the index
        // cutBefore() and the maps expect. The first unit gets no cut control, as a segment begins
        // there already.
        for (qsizetype i = segment.firstUnit; i < segment.endUnit; ++i) {
            if (i > segment.firstUnit) {
                const QString cutName = Localization::text(QStringLiteral("segments.cut"));
                auto* cut = new DrawnButton(26, [](QPainter& painter, const QRectF& box) {
                    painter.setOpacity(painter.opacity() * 0.35);
                    const QImage scissors = symbol(QStringLiteral("scissors"), 12, Tokens::paper.color());
                    const double w = scissors.isNull() ? 12 : scissors.width() / scissors.devicePixelRatio();
                    const double h = scissors.isNull() ? 12 : scissors.height() / scissors.devicePixelRatio();
                    const double cx = box.center().x();
                    const double cy = box.center().y();
                    painter.setPen(QPen(Tokens::paper.color(), 1));
                    // The two lines stop 6 short of the scissors: in a box 300 wide with a symbol
                    // of 12, they run from 0 to 138 and from 162 to 300. Without an image 12 is
                    // assumed, so the gap stays.
                    painter.drawLine(QPointF(box.left(), cy), QPointF(cx - w / 2 - 6, cy));
                    painter.drawLine(QPointF(cx + w / 2 + 6, cy), QPointF(box.right(), cy));
                    if (!scissors.isNull()) painter.drawImage(QPointF(cx - w / 2, cy - h / 2), scissors);
                }, card);
                cut->setAccessibleName(cutName);
                cut->setToolTip(cutName);
                cut->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                connect(cut, &QAbstractButton::clicked, this, [this, i] { changeSplits([this, i] { m_presenter.cutBefore(i); }); });
                cardLayout->addWidget(cut);
                m_cuts.insert(i, cut);
            }
            auto* text = new QLabel(units[i].text, card);
            text->setFont(heebo(17, 400));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
            text->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            cardLayout->addWidget(text);
            m_unitLabels.insert(i, text);
            // Where no space is added nothing is stored, and spaceAfterUnit() answers 0.
            if (m_presenter.spaceAfter(i, segment)) {
                cardLayout->addSpacing(kParagraphSpace);
                m_spaces.insert(i, kParagraphSpace);
            }
        }
        m_segmentsLayout->addWidget(card);
        m_cards << card;
        m_lengthLabels.insert(k, length);
    }
}

void SegmentEditorView::save() {
    // A second call, such as another click while the sheet closes, must not hand the keys over
    // twice.
    if (m_saved) return;
    const int lost = m_presenter.lostTakes();
    if (lost > 0) {
        Dialogs::Confirmation question;
        question.title = Localization::format(QStringLiteral("segments.loss.title %lld"), lost);
        question.message = Localization::text(QStringLiteral("segments.loss.message"));
        question.confirmLabel = Localization::text(QStringLiteral("segments.loss.confirm"));
        question.cancelLabel = Localization::text(QStringLiteral("common.cancel"));
        // Cancel leaves the sheet open with its keys.
        if (!m_dialogs.confirm(this, question)) return;
    }
    // Set after the question, so a cancelled save can be tried again, and before the callback, so
    // a call to save() from inside it returns at once.
    m_saved = true;
    const QStringList splits = m_presenter.splits();
    // The callback runs before the sheet is accepted; an empty one is skipped and the sheet closes
    // all the same.
    if (m_onSave) m_onSave(splits);
    accept();
}

void SegmentEditorView::resizeEvent(QResizeEvent* event) {
    m_backdrop->setGeometry(rect());
    QDialog::resizeEvent(event);
}
