/*
 * Shows one script's aliases in two sections: a read-only form of those parsed from its text, and
 * editable rows for the stored ones. Data runs in a loop: typing, adding and removing only call
 * the library, whose scriptsChanged signal leads to refresh(), which looks the script up again and
 * brings the widgets in line. Stored rows have no identity but their position, so row i stands for
 * stored alias i, and rows are added or dropped at the end alone. The constructor calls refresh()
 * last, once the widgets it touches exist.
 */
#include "AliasPanel.h"

#include "ScriptDetailView.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptMarkup.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString localized(const char* key) { return Localization::text(QString::fromLatin1(key)); }

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

// Writes a token as a style sheet colour: red, green and blue run from 0 to 255, alpha from 0 to
// 1, so an opacity of 0.05 ends in roughly 0.05 and not in 13.
QString rgba(const Tokens::Color& token, double opacity = 1.0) {
    const QColor c = token.color(opacity);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The panel in the window's own look: a paper card with rounded corners like the editor's,
// Heebo throughout, navy text, sections on a faint navy tint and the sky accent on the
// focused field and the add button.
QString panelStyle() {
    // The colours are matched to the placeholders by position, and one may be used several times:
    // %1 is paper, %3 full navy, %7 full sky. A colour inserted in the middle of the list shifts
    // the numbers after it.
    return QStringLiteral(
               "#aliasPanel { background: %1; border-radius: 14px; }"
               "#aliasContent, QScrollArea { background: transparent; }"
               "#aliasSection { background: %2; border-radius: 10px; }"
               "QLabel { color: %3; background: transparent; }"
               "QLabel[secondary=\"true\"] { color: %4; }"
               "QLineEdit { background: %1; color: %3; border: 1px solid %5; border-radius: 8px; padding: 4px 8px;"
               " selection-background-color: %6; selection-color: %3; }"
               "QLineEdit:focus { border: 1px solid %7; }"
               "#aliasAdd { background: %7; color: %1; border: none; border-radius: 13px; padding: 5px 14px; }"
               "#aliasAdd:pressed { background: %8; }"
               "#aliasRemove { color: %4; background: transparent; border: none; padding: 0 2px; }"
               "#aliasRemove:hover { color: %7; }")
        .arg(rgba(Tokens::paper), rgba(Tokens::navy, 0.05), rgba(Tokens::navy), rgba(Tokens::navy, 0.6),
             rgba(Tokens::navy, 0.18), rgba(Tokens::sky, 0.3), rgba(Tokens::sky), rgba(Tokens::sky, 0.8));
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* header = new QLabel(text, parent);
    header->setFont(heebo(13, 600));
    return header;
}

// The dynamic property is what the sheet's QLabel[secondary="true"] rule matches. Plain text
// format matters because alias text passes through here: angle brackets in it must show as typed,
// not be read as rich text.
QLabel* secondary(const QString& text, double size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(heebo(size, 400));
    label->setProperty("secondary", true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

AliasPanel::AliasPanel(LibraryModel& library, QUuid scriptID, QWidget* parent)
    : QWidget(parent), m_library(library), m_scriptID(scriptID) {
    setObjectName(QStringLiteral("aliasPanel"));
    // A plain QWidget subclass does not paint a style sheet background by itself; without this
    // attribute the paper card and its round corners would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setFont(heebo(14, 400));
    setStyleSheet(panelStyle());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("aliasContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 16, 14, 16);
    layout->setSpacing(8);

    // Inline aliases, read-only.
    layout->addWidget(sectionHeader(localized("aliases.inline"), content));
    auto* inlineGroup = new QFrame(content);
    inlineGroup->setObjectName(QStringLiteral("aliasSection"));
    auto* inlineLayout = new QVBoxLayout(inlineGroup);
    inlineLayout->setContentsMargins(12, 10, 12, 10);
    // The hint and the form both stay in the layout; refresh() hides one and shows the other.
    m_inlineEmpty = secondary(localized("aliases.inline.empty"), 14, inlineGroup);
    m_inlineEmpty->setWordWrap(true);
    m_inlineBox = new QWidget(inlineGroup);
    m_inlineForm = new QFormLayout(m_inlineBox);
    m_inlineForm->setContentsMargins(0, 0, 0, 0);
    inlineLayout->addWidget(m_inlineEmpty);
    inlineLayout->addWidget(m_inlineBox);
    layout->addWidget(inlineGroup);
    auto* footer = secondary(localized("aliases.inline.footer"), 12, content);
    footer->setWordWrap(true);
    layout->addWidget(footer);
    layout->addSpacing(10);

    // Stored aliases, editable.
    layout->addWidget(sectionHeader(localized("aliases.table"), content));
    auto* storedGroup = new QFrame(content);
    storedGroup->setObjectName(QStringLiteral("aliasSection"));
    auto* storedOuter = new QVBoxLayout(storedGroup);
    storedOuter->setContentsMargins(12, 10, 12, 10);
    storedOuter->setSpacing(8);
    // The rows get a layout of their own above the add button, so a row appended later still lands
    // over the button.
    m_storedLayout = new QVBoxLayout;
    m_storedLayout->setSpacing(6);
    storedOuter->addLayout(m_storedLayout);
    m_add = new QPushButton(localized("aliases.add"), storedGroup);
    m_add->setObjectName(QStringLiteral("aliasAdd"));
    m_add->setFont(heebo(13, 500));
    m_add->setCursor(Qt::PointingHandCursor);
    // The click changes only the library; the new row appears when refresh() finds one alias more
    // than there are rows.
    connect(m_add, &QPushButton::clicked, this, [this] { m_library.addAlias(m_scriptID); });
    storedOuter->addWidget(m_add, 0, Qt::AlignLeading);
    layout->addWidget(storedGroup);
    layout->addStretch(1);

    // The content already has its layout here, as QScrollArea asks of a widget handed to it.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(&m_library, &LibraryModel::scriptsChanged, this, &AliasPanel::refresh);
    refresh();
}

// Returns a copy, or nothing once the library no longer holds a script with this ID, which
// refresh() treats as one without aliases.
std::optional<Script> AliasPanel::script() const {
    for (const Script& script : m_library.scripts())
        if (script.id == m_scriptID) return script;
    return std::nullopt;
}

QList<QPair<QString, QString>> AliasPanel::inlineRows() const { return m_inline; }

QSize AliasPanel::sizeHint() const { return {ScriptDetailView::kAliasPanelIdealWidth, QWidget::sizeHint().height()}; }

// Asks for the label's own hidden flag, since isVisible() would also be false while the panel
// itself is not on screen.
bool AliasPanel::showsInlineEmpty() const { return !m_inlineEmpty->isHidden(); }

void AliasPanel::refresh() {
    const std::optional<Script> current = script();

    QList<QPair<QString, QString>> found;
    if (current)
        for (const ScriptAlias& alias : ScriptMarkup::parse(current->body).aliases) found.append({alias.display, alias.spoken});
    // The form is rebuilt only when the pairs or their order differ, so a signal about something
    // else leaves the labels alone. removeRow() also deletes the row's widgets.
    if (found != m_inline) {
        m_inline = found;
        while (m_inlineForm->rowCount() > 0) m_inlineForm->removeRow(0);
        for (const auto& [display, spoken] : m_inline) {
            auto* value = secondary(spoken, 14, m_inlineBox);
            auto* label = new QLabel(display, m_inlineBox);
            label->setTextFormat(Qt::PlainText);
            m_inlineForm->addRow(label, value);
        }
    }
    m_inlineEmpty->setHidden(!m_inline.isEmpty());
    m_inlineBox->setHidden(m_inline.isEmpty());

    const QList<ScriptAlias> aliases = current ? current->aliases : QList<ScriptAlias>();
    // Has to come before the loop below, which indexes aliases by row number: with 3 aliases and 2
    // rows, a third row is built first, and with no script all rows go.
    if (aliases.size() != m_rows.size()) rebuildStoredRows(int(aliases.size()));
    // Only fields whose text differs are set, so the field being typed in keeps its caret.
    for (int i = 0; i < m_rows.size(); ++i) {
        // setText() does not emit textEdited, so a value coming from the library is not written
        // back to it.
        if (m_rows[i].display->text() != aliases[i].display) m_rows[i].display->setText(aliases[i].display);
        if (m_rows[i].spoken->text() != aliases[i].spoken) m_rows[i].spoken->setText(aliases[i].spoken);
    }
}

// Only the number of rows is settled here; refresh() fills in the texts. With aliases A, B and C,
// removing B drops the third row, and refresh() then sets the second row to C.
void AliasPanel::rebuildStoredRows(int count) {
    // Keep the rows that exist (and the keyboard focus in them); add or drop rows at the end.
    while (m_rows.size() > count) {
        const StoredRow row = m_rows.takeLast();
        // This may run from within the clicked signal of a button in this very row, so the holder
        // disappears now but is deleted only after control returns to the event loop.
        QWidget* holder = row.display->parentWidget();
        holder->hide();
        holder->deleteLater();
    }
    while (m_rows.size() < count) {
        const int index = int(m_rows.size());
        auto* holder = new QWidget(this);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        StoredRow row;
        row.display = new QLineEdit(holder);
        row.display->setPlaceholderText(localized("aliases.display"));
        row.spoken = new QLineEdit(holder);
        row.spoken->setPlaceholderText(localized("aliases.spoken"));
        row.remove = new QToolButton(holder);
        row.remove->setObjectName(QStringLiteral("aliasRemove"));
        row.remove->setFont(heebo(17, 400));
        row.remove->setText(QString(QChar(0x2296)));
        row.remove->setAutoRaise(true);
        row.remove->setToolTip(localized("aliases.remove"));
        row.remove->setAccessibleName(localized("aliases.remove"));
        line->addWidget(row.display, 1);
        line->addWidget(row.spoken, 1);
        line->addWidget(row.remove);
        // The index is captured by value and stays right for the row's whole life because rows are
        // dropped only from the end.
        connect(row.display, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            m_library.setAlias(LibraryModel::AliasField::display, index, text, m_scriptID);
        });
        connect(row.spoken, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            m_library.setAlias(LibraryModel::AliasField::spoken, index, text, m_scriptID);
        });
        connect(row.remove, &QPushButton::clicked, this, [this, index] { m_library.removeAlias(index, m_scriptID); });
        // The layout moves the holder from the panel into the section frame, below the earlier
        // rows, which keeps the order on screen equal to that of m_rows.
        m_storedLayout->addWidget(holder);
        m_rows.append(row);
    }
}
