/*
 * Builds the grouped look of the settings panes: a column of sections, each a header label, a
 * painted panel of rows and a footer label. A form creates its sections, a section wraps every
 * control in a row widget, and the panel adopts that row, stacks it and draws the rules. Ownership
 * follows the Qt parents, so callers keep plain pointers. The buddy link set when a labelled row
 * is added is how its label is found again later, which is why a note needs its row to exist
 * first.
 */
#include "SettingsForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowHeight = 36;
// Also insets the header, the footer and the rules, so that they line up with the row contents.
constexpr int kRowPadding = 12;
constexpr double kPanelRadius = 8;

}  // namespace

// The rounded panel behind a section's rows, with a rule between every two visible rows.
class SettingsSection::Panel final : public QWidget {
public:
    explicit Panel(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        // With a fixed vertical policy the panel stays at its content's height, and spare space in
        // a taller parent does not stretch the rows.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Takes ownership of the row. The height is only a minimum, so a wrapped label can make a row
    // taller, and the event filter is how the panel learns that a row was shown or hidden.
    QWidget* add(QWidget* row) {
        row->setParent(this);
        row->setMinimumHeight(kRowHeight);
        row->installEventFilter(this);
        m_layout->addWidget(row);
        return row;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A row shown or hidden changes which rules are drawn.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QList<QWidget*> rows;
        // Tests isHidden() rather than isVisible(): a row counts unless it was hidden itself,
        // whatever the state of its ancestors.
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget* row = m_layout->itemAt(i)->widget(); row && !row->isHidden()) rows.append(row);
        if (rows.isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::Text);
        QColor border = text;
        border.setAlphaF(0.12f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole
        // border inside the widget: at width 460 the path runs from 0.5 to 459.5 and the stroke
        // covers 0 to 460.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
        QColor rule = text;
        rule.setAlphaF(0.08f);
        painter.setPen(QPen(rule, 1));
        // Starts at the second visible row, so three rows get two rules and a single row none. A
        // row whose top is 36 gets its rule at 36.5, which fills exactly the line from 36 to 37.
        for (int i = 1; i < rows.size(); ++i) {
            const double y = rows[i]->geometry().top() + 0.5;
            painter.drawLine(QPointF(kRowPadding, y), QPointF(width() - kRowPadding, y));
        }
    }

private:
    QVBoxLayout* m_layout;
};

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new QLabel(header, this);
    // An empty header stays as a hidden label: the layout then reserves no height or spacing for
    // it, and header() still returns a label. The footer works the same way.
    m_header->setVisible(!header.isEmpty());
    QFont bold = m_header->font();
    bold.setWeight(QFont::DemiBold);
    m_header->setFont(bold);
    m_header->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    layout->addWidget(m_header);
    m_panel = new Panel(this);
    layout->addWidget(m_panel);
    m_footer = new QLabel(footer, this);
    m_footer->setVisible(!footer.isEmpty());
    m_footer->setWordWrap(true);
    m_footer->setFont(captionFont(*this));
    QPalette palette = m_footer->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(*this));
    m_footer->setPalette(palette);
    m_footer->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    layout->addWidget(m_footer);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* SettingsSection::addRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadding, 4, kRowPadding, 4);
    layout->setSpacing(12);
    auto* title = new QLabel(label, row);
    title->setObjectName(QStringLiteral("rowLabel"));
    // labelFor() finds the row through this link, so a control must keep this label as its buddy.
    title->setBuddy(control);
    title->setWordWrap(true);
    control->setAccessibleName(label);
    // The label takes all the spare width, which pushes the control to the trailing edge.
    layout->addWidget(title, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return m_panel->add(row);
}

QWidget* SettingsSection::addRow(QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadding, 4, kRowPadding, 4);
    layout->addWidget(content);
    return m_panel->add(row);
}

// Looks only at labels carrying the object name that addRow() gives, so notes and labels inside a
// control or a content row are passed over.
QLabel* SettingsSection::labelFor(const QWidget* control) const {
    for (QLabel* label : m_panel->findChildren<QLabel*>(QStringLiteral("rowLabel")))
        if (label->buddy() == control) return label;
    return nullptr;
}

QLabel* SettingsSection::addNote(const QWidget* control) {
    QLabel* title = labelFor(control);
    if (!title) return nullptr;
    QWidget* row = title->parentWidget();
    // The cast holds because only the labelled addRow() creates such titles, and it gives their
    // row a QHBoxLayout. The title must still sit directly in that layout.
    auto* rowLayout = static_cast<QHBoxLayout*>(row->layout());
    // The position has to be read before the title is removed. It is 0 for a row from addRow();
    // removal moves the control to 0, and inserting the column at 0 puts it back in front of the
    // control.
    const int at = rowLayout->indexOf(title);
    rowLayout->removeWidget(title);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(title);
    auto* note = new QLabel(row);
    // Plain text shows characters such as "<" literally, instead of letting the label take them
    // for markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(captionFont(*this));
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    note->setPalette(palette);
    note->hide();
    column->addWidget(note);
    // The column gets the stretch the title had, so the control stays at the trailing edge.
    rowLayout->insertLayout(at, column, 1);
    return note;
}

QColor SettingsSection::secondaryColor(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    // Thinning the palette's own text colour, instead of using a fixed grey, suits both light and
    // dark palettes.
    color.setAlphaF(0.6f);
    return color;
}

QFont SettingsSection::captionFont(const QWidget& widget) {
    QFont font = widget.font();
    // A font is sized in pixels or in points, and the unit not in use reads -1, so the size is
    // reduced in the unit that was set. The floors keep small text readable: 10 points become 8,
    // but 8 points become 7.
    if (font.pixelSize() > 0) font.setPixelSize(std::max(font.pixelSize() - 2, 9));
    else font.setPointSizeF(std::max(font.pointSizeF() - 2, 7.0));
    return font;
}

void SettingsSection::alignToLeadingEdge(QLabel& label) {
    const Qt::Alignment edge = label.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    // Without AlignAbsolute Qt would mirror left and right again in a right-to-left widget.
    // setAlignment() replaces all the flags, so the vertical ones are carried over.
    label.setAlignment(Qt::AlignAbsolute | edge | (label.alignment() & Qt::AlignVertical_Mask));
}

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(18);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

SettingsSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new SettingsSection(header, footer, this);
    m_layout->addWidget(section);
    return section;
}

// Takes ownership of the item. With the default empty alignment it fills the width; with an
// alignment such as Qt::AlignLeft it keeps its own width at that edge.
void SettingsForm::addItem(QWidget* item, Qt::Alignment alignment) {
    item->setParent(this);
    m_layout->addWidget(item, 0, alignment);
}
