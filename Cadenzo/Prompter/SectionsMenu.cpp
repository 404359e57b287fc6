/*
 * Shows a button whose popup menu lists the cues and offers a return from a jump. Signals from the
 * controls and the engine lead to rebuild(), which turns the current state into plain entries
 * through the static entries() and then into menu actions. Each action carries its cue id and
 * checked state, so the frequent offset signal can be compared with the menu and mostly ignored.
 * Choosing an item only calls the engine.
 */
#include "SectionsMenu.h"

#include "ControlSymbol.h"
#include "PrompterControls.h"
#include "PrompterEngine.h"
#include "Platform/Localization.h"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>

namespace {

QIcon checkmarkIcon() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before the symbol is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ControlSymbol::paint(painter, QStringLiteral("checkmark"), QRectF(0, 0, 32, 32), 24, Qt::black);
    // Painting has to end before the image is converted to a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

SectionsMenu::SectionsMenu(PrompterControls& prompter, QWidget* parent)
    : QAbstractButton(parent), m_prompter(prompter), m_menu(new QMenu(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_face.caption = QStringLiteral("remote.cues");
    m_face.symbol = QStringLiteral("list.bullet");
    setToolTip(Localization::text(m_face.caption));
    setAccessibleName(Localization::text(m_face.caption));
    // The menu opens at the button's bottom-left corner.
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });

    PrompterEngine& engine = prompter.engine();
    connect(&prompter, &PrompterControls::cuesChanged, this, &SectionsMenu::rebuild);
    connect(&engine, &PrompterEngine::cueStartsChanged, this, &SectionsMenu::rebuild);
    connect(&engine, &PrompterEngine::returnOffsetChanged, this, &SectionsMenu::rebuild);
    // The offset moves every frame while scrolling; only a change of the checked cue matters.
    connect(&engine, &PrompterEngine::offsetChanged, this, [this] {
        const auto current = currentCue(m_prompter.engine().cueStarts(), m_prompter.engine().offset());
        const auto actions = m_menu->actions();
        for (QAction* action : actions) {
            const QVariant id = action->data();
            // The divider and the return item have no data and are skipped. With no current cue,
            // the empty optional equals no id, so a cue still marked as checked triggers the
            // rebuild.
            if (id.isValid() && (current == id.toInt()) != action->property("checked-cue").toBool()) {
                rebuild();
                // rebuild() clears the menu, which deletes these actions, so the loop must not go
                // on to the next pointer.
                return;
            }
        }
    });
    rebuild();
}

std::optional<int> SectionsMenu::currentCue(const QList<int>& cueStarts, double offset) {
    // Searches from the end, so the starts must be in ascending order. With starts 0, 12 and 30,
    // offset 11.5 gives index 1 and 11.4 gives index 0; an empty list gives none.
    for (qsizetype i = cueStarts.size() - 1; i >= 0; --i)
        if (offset + 0.5 >= cueStarts[i]) return int(i);
    return std::nullopt;
}

QList<SectionsMenu::Entry> SectionsMenu::entries(const QList<Cue>& cues, const QList<int>& cueStarts, double offset,
                                                  bool canReturn) {
    const auto current = currentCue(cueStarts, offset);
    QList<Entry> list;
    for (const Cue& cue : cues) {
        Entry entry;
        entry.cueId = int(cue.id);
        entry.title = cue.name.isEmpty() ? Localization::text(QStringLiteral("cue.untitled")) : cue.name;
        // currentCue() returns an index into the starts, so this match relies on a cue's id being
        // that same index.
        entry.checked = current && *current == cue.id;
        list.append(entry);
    }
    list.append(Entry{Entry::Kind::divider, -1, QString(), false, true});
    // Listed even when there is nothing to return to, but then disabled.
    list.append(Entry{Entry::Kind::returnFromJump, -1, Localization::text(QStringLiteral("prompter.returnFromJump")), false, canReturn});
    return list;
}

void SectionsMenu::setCaptions(bool captions) {
    if (captions == m_face.captions) return;
    m_face.captions = captions;
    // The size hint comes from the face, so the layout has to ask for it again when captions
    // change.
    updateGeometry();
    update();
}

void SectionsMenu::rebuild() {
    PrompterEngine& engine = m_prompter.engine();
    m_menu->clear();
    // Built once, on the first rebuild; a pixmap needs the running GUI application, so this cannot
    // be a namespace-level constant.
    static const QIcon checkmark = checkmarkIcon();
    for (const Entry& entry : entries(m_prompter.cues(), engine.cueStarts(), engine.offset(), engine.returnOffset().has_value())) {
        switch (entry.kind) {
        case Entry::Kind::cue: {
            QAction* action = m_menu->addAction(entry.title);
            if (entry.checked) action->setIcon(checkmark);
            action->setData(entry.cueId);
            // The offset handler compares against this property to decide whether the menu is out
            // of date.
            action->setProperty("checked-cue", entry.checked);
            // The id is captured by value because the entry is gone once the rebuild ends.
            connect(action, &QAction::triggered, this, [this, id = entry.cueId] { m_prompter.engine().goToCue(id); });
            break;
        }
        case Entry::Kind::divider:
            m_menu->addSeparator();
            break;
        case Entry::Kind::returnFromJump: {
            QAction* action = m_menu->addAction(entry.title);
            action->setEnabled(entry.enabled);
            connect(action, &QAction::triggered, this, [this] { m_prompter.engine().returnFromJump(); });
            break;
        }
        }
    }
}

void SectionsMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_face.paint(painter, QRectF(rect()), isEnabled());
}
