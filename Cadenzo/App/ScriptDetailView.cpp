#include "ScriptDetailView.h"

#include "AliasPanel.h"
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
constexpr int kGlowBlur = 28;
constexpr int kGlowDrop = 10;

QRegion roundedRegion(QSize size, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// A rounded rectangle in the sky colour, blurred: drawn small and scaled up smoothly.
QImage glowImage(QSize editor) {
    const QSize full = editor + QSize(4 * kGlowBlur, 4 * kGlowBlur);
    constexpr int kDivisor = 8;
    QImage small(full / kDivisor + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    QPainter painter(&small);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(2.0 * kGlowBlur / kDivisor, 2.0 * kGlowBlur / kDivisor, double(editor.width()) / kDivisor,
                               double(editor.height()) / kDivisor),
                        double(kCornerRadius) / kDivisor, double(kCornerRadius) / kDivisor);
    painter.fillPath(path, Tokens::sky.color(0.38));
    painter.end();
    return small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ScriptDetailView::ScriptDetailView(LibraryModel& library, QUuid scriptID, QWidget* parent)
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
                                    true, m_editorRow);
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

    connect(&m_library, &LibraryModel::scriptsChanged, this, &ScriptDetailView::refresh);
}

std::optional<Script> ScriptDetailView::script() const {
    for (const Script& script : m_library.scripts())
        if (script.id == m_scriptID) return script;
    return std::nullopt;
}

bool ScriptDetailView::isEmpty() const {
    const std::optional<Script> current = script();
    return !current || current->body.trimmed().isEmpty();
}

void ScriptDetailView::setShowAliases(bool show) {
    if (show == m_showAliases) return;
    m_showAliases = show;
    m_aliases->setVisible(show);
    emit showAliasesChanged(show);
}

void ScriptDetailView::setControlBar(QWidget* bar) {
    if (bar == m_controlBar) return;
    if (m_controlBar) {
        m_controlBarSlot->removeWidget(m_controlBar);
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
    if (watched == m_editor && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        m_editor->setMask(roundedRegion(m_editor->size(), kCornerRadius));
        m_glow = {};
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptDetailView::paintEvent(QPaintEvent*) {
    // The glow behind the editor: a blurred sky-blue card, dropped 10 points.
    const QRect editor(m_editor->mapTo(this, QPoint(0, 0)), m_editor->size());
    if (editor.isEmpty()) return;
    if (m_glow.isNull() || m_glow.size() != editor.size() + QSize(4 * kGlowBlur, 4 * kGlowBlur)) m_glow = glowImage(editor.size());
    QPainter painter(this);
    painter.drawImage(editor.topLeft() + QPoint(-2 * kGlowBlur, -2 * kGlowBlur + kGlowDrop), m_glow);
}
