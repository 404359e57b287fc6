/*
 * Shows one script for editing: its title, the text editor with an alias column that can be opened
 * beside it, and a slot for a control bar. Edits go to the library under the script's ID, and
 * every scriptsChanged signal makes refresh() read the script back, so the library holds the data.
 * When the view has a parent, the glow behind the editor is a sibling and not a child, so this
 * code must show, hide, stack and delete it; the event filter and the move, resize and show
 * handlers all lead to placeGlow().
 */
#include "ScriptDetailView.h"

#include "AliasPanel.h"
#include "EditorGlow.h"
#include "ScriptTextEditor.h"

#include "InterfaceKit/EditableTitle.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kCornerRadius = 14;
// The margin around the detail that its glow may use: the window's margin and the gap
// before the sidebar, both 16 points.
constexpr int kGlowRoom = 16;

QRegion roundedRegion(QSize size, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    // A region consists of whole pixels, so the curve's points are rounded to integers.
    return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

ScriptDetailView::ScriptDetailView(LibraryModel& library, QUuid scriptID, QWidget* parent, bool focusText)
    : QWidget(parent), m_library(library), m_scriptID(scriptID) {
    const std::optional<Script> current = script();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(14);

    m_title = new EditableTitle(current ? current->title : QString(), Localization::text(QStringLiteral("script.untitled")),
                                [this](const QString& title) {
                                    m_library.update(m_scriptID, [&title](Script& s) { s.title = title; });
                                },
                                this);
    layout->addWidget(m_title);

    m_editorRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_editorRow);
    row->setContentsMargins(8, 0, 0, 0);  // the title reaches 8 points past the editor's edge
    row->setSpacing(10);
    m_editor = new ScriptTextEditor(current ? current->body : QString(), current ? current->direction : TextDirection(TextDirection::rtl),
                                    focusText, m_editorRow);
    m_editor->onTextEdited = [this](const QString& text) { m_library.updateBody(m_scriptID, text); };
    m_editor->installEventFilter(this);
    m_aliases = new AliasPanel(m_library, m_scriptID, m_editorRow);
    m_aliases->setMinimumWidth(kAliasPanelMinWidth);
    m_aliases->setMaximumWidth(kAliasPanelMaxWidth);
    m_aliases->resize(kAliasPanelIdealWidth, m_aliases->height());
    m_aliases->setHidden(true);
    row->addWidget(m_editor, 1);
    row->addWidget(m_aliases, 0);
    layout->addWidget(m_editorRow, 1);

    m_controlBarSlot = new QVBoxLayout;
    m_controlBarSlot->setContentsMargins(8, 0, 0, 0);
    layout->addLayout(m_controlBarSlot);

    // refresh() uses the title and the editor, so the connection is made only after both exist.
    connect(&m_library, &LibraryModel::scriptsChanged, this, &ScriptDetailView::refresh);

    // Qt clips a child to its parent's rectangle, so a glow that reaches into the margin around
    // this view has to belong to the parent. Without a parent it stays inside the view.
    m_glow = new EditorGlow(parent ? parent : this);
    m_aliases->installEventFilter(this);
}

ScriptDetailView::~ScriptDetailView() {
    // A glow in the parent would outlive this view and stay on screen; one inside the view is
    // deleted with the other children.
    if (m_glow && m_glow->parent() != this) delete m_glow;
}

std::optional<Script> ScriptDetailView::script() const {
    for (const Script& script : m_library.scripts())
        if (script.id == m_scriptID) return script;
    // The script may have left the library while its view is still open, so callers must handle an
    // empty result.
    return std::nullopt;
}

bool ScriptDetailView::isEmpty() const {
    const std::optional<Script> current = script();
    // A body of only spaces and line breaks counts as empty, and so does a script that is no
    // longer there.
    return !current || current->body.trimmed().isEmpty();
}

void ScriptDetailView::setShowAliases(bool show) {
    if (show == m_showAliases) return;
    m_showAliases = show;
    // The show or hide event this causes reaches eventFilter(), which places the glow again for
    // the new width.
    m_aliases->setVisible(show);
    emit showAliasesChanged(show);
}

void ScriptDetailView::setControlBar(QWidget* bar) {
    if (bar == m_controlBar) return;
    if (m_controlBar) {
        m_controlBarSlot->removeWidget(m_controlBar);
        // Leaving the layout does not end the view's ownership of the old bar, so it is deleted
        // here, and only later, in case the call comes from one of its own signals.
        m_controlBar->deleteLater();
    }
    m_controlBar = bar;
    if (bar) m_controlBarSlot->addWidget(bar);
}

void ScriptDetailView::refresh() {
    const std::optional<Script> current = script();
    m_title->setStored(current ? current->title : QString());
    m_editor->setDirection(current ? current->direction : TextDirection(TextDirection::rtl));
    m_editor->setText(current ? current->body : QString());
}

bool ScriptDetailView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool geometry = type == QEvent::Resize || type == QEvent::Move;
    // A mask does not grow with its widget, so it is made again from the editor's new size.
    if (watched == m_editor && geometry) m_editor->setMask(roundedRegion(m_editor->size(), kCornerRadius));
    if ((watched == m_editor || watched == m_aliases) && (geometry || type == QEvent::Show || type == QEvent::Hide)) placeGlow();
    return QWidget::eventFilter(watched, event);
}

void ScriptDetailView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // When the whole view moves, the editor keeps its place inside it and sends no event, but a
    // glow in the parent has to follow.
    placeGlow();
}

void ScriptDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGlow();
}

void ScriptDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sibling does not follow this view's visibility, so it is shown here and hidden in
    // hideEvent().
    if (m_glow) m_glow->show();
    placeGlow();
}

void ScriptDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_glow && m_glow->parent() != this) m_glow->hide();
}

void ScriptDetailView::placeGlow() {
    // Behind the editor and, while it is open, the alias column beside it.
    if (!m_glow) return;
    QWidget* space = m_glow->parentWidget();
    QRect card(m_editor->mapTo(space, QPoint(0, 0)), m_editor->size());
    // isHidden() tells only whether the column itself was closed; isVisible() would also be false
    // while the window is not yet on screen.
    if (!m_aliases->isHidden()) card = card.united(QRect(m_aliases->mapTo(space, QPoint(0, 0)), m_aliases->size()));
    // Both rectangles must be in the coordinates of the glow's parent. A view of 600 by 400 at
    // (300, 16) in its parent gives the glow 632 by 432 at (284, 0).
    const QRect own = space == this ? rect() : geometry();
    m_glow->place(card, own.adjusted(-kGlowRoom, -kGlowRoom, kGlowRoom, kGlowRoom));
    // Stacking under another widget works only between siblings, so a glow inside the view is
    // lowered beneath the view's other children instead.
    if (space == this) m_glow->lower();
    else m_glow->stackUnder(this);
}
