#include "AliasPanel.h"

#include "ScriptDetailView.h"

#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptMarkup.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString localized(const char* key) { return Localization::text(QString::fromLatin1(key)); }

}  // namespace

AliasPanel::AliasPanel(LibraryModel& library, QUuid scriptID, QWidget* parent)
    : QWidget(parent), m_library(library), m_scriptID(scriptID) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);

    // Inline aliases, read-only.
    auto* inlineGroup = new QGroupBox(localized("aliases.inline"), content);
    auto* inlineLayout = new QVBoxLayout(inlineGroup);
    m_inlineEmpty = new QLabel(localized("aliases.inline.empty"), inlineGroup);
    m_inlineEmpty->setForegroundRole(QPalette::PlaceholderText);
    m_inlineBox = new QWidget(inlineGroup);
    m_inlineForm = new QFormLayout(m_inlineBox);
    m_inlineForm->setContentsMargins(0, 0, 0, 0);
    auto* footer = new QLabel(localized("aliases.inline.footer"), inlineGroup);
    footer->setWordWrap(true);
    QFont caption = footer->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    footer->setFont(caption);
    footer->setForegroundRole(QPalette::PlaceholderText);
    inlineLayout->addWidget(m_inlineEmpty);
    inlineLayout->addWidget(m_inlineBox);
    inlineLayout->addWidget(footer);
    layout->addWidget(inlineGroup);

    // Stored aliases, editable.
    auto* storedGroup = new QGroupBox(localized("aliases.table"), content);
    auto* storedOuter = new QVBoxLayout(storedGroup);
    m_storedLayout = new QVBoxLayout;
    storedOuter->addLayout(m_storedLayout);
    m_add = new QPushButton(localized("aliases.add"), storedGroup);
    connect(m_add, &QPushButton::clicked, this, [this] { m_library.addAlias(m_scriptID); });
    storedOuter->addWidget(m_add, 0, Qt::AlignLeading);
    layout->addWidget(storedGroup);
    layout->addStretch(1);

    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(&m_library, &LibraryModel::scriptsChanged, this, &AliasPanel::refresh);
    refresh();
}

std::optional<Script> AliasPanel::script() const {
    for (const Script& script : m_library.scripts())
        if (script.id == m_scriptID) return script;
    return std::nullopt;
}

QList<QPair<QString, QString>> AliasPanel::inlineRows() const { return m_inline; }

QSize AliasPanel::sizeHint() const { return {ScriptDetailView::kAliasPanelIdealWidth, QWidget::sizeHint().height()}; }

bool AliasPanel::showsInlineEmpty() const { return !m_inlineEmpty->isHidden(); }

void AliasPanel::refresh() {
    const std::optional<Script> current = script();

    QList<QPair<QString, QString>> found;
    if (current)
        for (const ScriptAlias& alias : ScriptMarkup::parse(current->body).aliases) found.append({alias.display, alias.spoken});
    if (found != m_inline) {
        m_inline = found;
        while (m_inlineForm->rowCount() > 0) m_inlineForm->removeRow(0);
        for (const auto& [display, spoken] : m_inline) {
            auto* value = new QLabel(spoken, m_inlineBox);
            value->setForegroundRole(QPalette::PlaceholderText);
            value->setTextFormat(Qt::PlainText);
            auto* label = new QLabel(display, m_inlineBox);
            label->setTextFormat(Qt::PlainText);
            m_inlineForm->addRow(label, value);
        }
    }
    m_inlineEmpty->setHidden(!m_inline.isEmpty());
    m_inlineBox->setHidden(m_inline.isEmpty());

    const QList<ScriptAlias> aliases = current ? current->aliases : QList<ScriptAlias>();
    if (aliases.size() != m_rows.size()) rebuildStoredRows(int(aliases.size()));
    // Only fields whose text differs are set, so the field being typed in keeps its caret.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].display->text() != aliases[i].display) m_rows[i].display->setText(aliases[i].display);
        if (m_rows[i].spoken->text() != aliases[i].spoken) m_rows[i].spoken->setText(aliases[i].spoken);
    }
}

void AliasPanel::rebuildStoredRows(int count) {
    // Keep the rows that exist (and the keyboard focus in them); add or drop rows at the end.
    while (m_rows.size() > count) {
        const StoredRow row = m_rows.takeLast();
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
        row.remove->setText(QString(QChar(0x2296)));
        row.remove->setAutoRaise(true);
        row.remove->setToolTip(localized("aliases.remove"));
        row.remove->setAccessibleName(localized("aliases.remove"));
        line->addWidget(row.display, 1);
        line->addWidget(row.spoken, 1);
        line->addWidget(row.remove);
        connect(row.display, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            m_library.setAlias(LibraryModel::AliasField::display, index, text, m_scriptID);
        });
        connect(row.spoken, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            m_library.setAlias(LibraryModel::AliasField::spoken, index, text, m_scriptID);
        });
        connect(row.remove, &QPushButton::clicked, this, [this, index] { m_library.removeAlias(index, m_scriptID); });
        m_storedLayout->addWidget(holder);
        m_rows.append(row);
    }
}
