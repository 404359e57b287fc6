/*
 * Builds the library column and turns clicks, keys, menu choices and drops into requests on the
 * library. A choice in the list goes out through choose(), and the row shown comes back through
 * the library's selectionChanged signal to showSelection(), so the list follows the library. Two
 * flags keep that circle in order: one marks selection changes the sidebar makes itself, the other
 * a choice made from the keyboard. The search text runs in a similar circle between field and
 * library, and a reset of the list model refreshes the clear button, the empty message and the
 * chosen row.
 */
#include "LibrarySidebar.h"

#include "Platform/Dialogs.h"
#include "EmptyLibraryView.h"
#include "LibraryListModel.h"
#include "LibraryRowDelegate.h"

#include "InterfaceKit/FocusRing.h"
#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptImporter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString localized(const char* key) { return Localization::text(QString::fromLatin1(key)); }

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

QString paperName(double opacity = 1.0) {
    const QColor c = Tokens::paper.color(opacity);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
QString navyName(double opacity) {
    const QColor c = Tokens::navy.color(opacity);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The magnifying glass in front of the search field, drawn in the paper colour.
QPixmap magnifier() {
    // Twice the 14 by 14 logical size, with the ratio set before the painter opens, so the
    // coordinates below are logical ones. The circle has its centre at 5.5 and radius 4; the
    // handle starts just outside its lower right edge.
    QPixmap pixmap(14 * 2, 14 * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Tokens::paper.color(), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(1.5, 1.5, 8, 8));
    painter.drawLine(QPointF(8.6, 8.6), QPointF(12.5, 12.5));
    return pixmap;
}

// The list of scripts. The row it shows chosen is the library's selection, set only through the
// sidebar: the pointer chooses a script by a click (a press or a drag selects nothing by
// itself), the keyboard by moving the chosen row (the arrows, Home, End, Page Up and Down, the
// first letters of a title), and Return or Space open the row the keyboard is on.
class ScriptList final : public QListView {
public:
    using QListView::QListView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
        // Pointer events leave the selection alone. A call without an event comes from code that
        // moves the current row, such as the view's search for a typed title, and selects just as
        // a key does.
        if (!index.isValid() || (event && event->type() != QEvent::KeyPress)) return QItemSelectionModel::NoUpdate;
        return QItemSelectionModel::ClearAndSelect;
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Return is the view's own. Space opens too, unless it comes in the middle of a title
        // being typed: then it is part of the title, and what follows it must not land in a
        // script's text.
        const bool typing = m_typed.isValid() && m_typed.elapsed() <= QApplication::keyboardInputInterval();
        // Shift is left out on purpose: a capital letter is part of a title too.
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !typing && currentIndex().isValid()) {
            m_typed.invalidate();
            emit activated(currentIndex());
            return;
        }
        // Each printable key restarts the measure, so a steadily typed title may be longer than
        // one interval. An arrow or a shortcut ends it, and a Space right after that opens the
        // row.
        if (plain && !event->text().isEmpty() && event->text().at(0).isPrint()) m_typed.start();
        else m_typed.invalidate();
        QListView::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        // The base class goes first because it is what puts the current index on the first row;
        // clearing the index before it ran would be undone.
        QListView::focusInEvent(event);
        // With no row chosen (a search hides the chosen script) the view would start the keys
        // from a first row it does not show; they start from the top of the list instead.
        if (!selectionModel()->hasSelection()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

private:
    // Since the last key of a title being typed; invalid when another key came after it.
    QElapsedTimer m_typed;
};

}  // namespace

LibrarySidebar::LibrarySidebar(LibraryModel& library, Dialogs& dialogs, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_library(library), m_dialogs(dialogs), m_clock(std::move(clock)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    // Header: the title and the new-script button.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(localized("library.title"), this);
    QFont titleFont = heebo(30, 300);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(paperName()));
    // Ignoring the width hint lets a long translated title be cut rather than push the button out
    // of the fixed sidebar width.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Icon only: a prominent (paper) pill with the plus symbol in sky.
    auto* add = new GlassPillButtonStyle(QString(), true, this);
    const double scale = devicePixelRatioF();
    add->setIcon(QIcon(QPixmap::fromImage(SymbolImage::make(QStringLiteral("control-plus"), 14, Tokens::sky.color(), scale))));
    add->setIconSize(QSize(14, 14));
    add->setToolTip(localized("library.new"));
    add->setAccessibleName(localized("library.new"));
    connect(add, &QAbstractButton::clicked, this, &LibrarySidebar::newScript);
    header->addWidget(title, 1, Qt::AlignBaseline);
    header->addWidget(add, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Search field on a capsule.
    auto* searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet(QStringLiteral("#searchBox { background: %1; border-radius: 15px; }").arg(navyName(0.5)));
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(12, 7, 12, 7);
    searchLayout->setSpacing(6);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(magnifier());
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setFont(heebo(14, 400));
    m_search->setPlaceholderText(localized("library.search.placeholder"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(paperName()));
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::PlaceholderText, Tokens::paper.color(0.6));
    m_search->setPalette(searchPalette);
    // Set before textChanged is connected, so taking over an existing query does not write it back
    // to the library.
    m_search->setText(m_library.searchQuery());
    // Lets eventFilter() see Escape before the field does.
    m_search->installEventFilter(this);
    // The field's visible edge is the capsule around it.
    FocusRing::setCapsule(m_search, searchBox);
    m_clear = new QToolButton(searchBox);
    m_clear->setText(QString(QChar(0x2715)));
    m_clear->setToolTip(localized("library.search.clear"));
    m_clear->setAutoRaise(true);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(paperName()));
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    searchLayout->addWidget(m_clear);
    layout->addWidget(searchBox);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_library.setSearchQuery(text); });
    // Clears the library's query rather than the field; the field follows through
    // searchQueryChanged below.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_library.setSearchQuery(QString()); });
    connect(&m_library, &LibraryModel::searchQueryChanged, this, [this] {
        // While the user types, the texts already agree. Setting the same text again would move
        // the cursor to the end, which would disturb typing in the middle of a query.
        if (m_search->text() != m_library.searchQuery()) m_search->setText(m_library.searchQuery());
    });

    // The list of scripts.
    m_model = new LibraryListModel(m_library, [clock = m_clock] { return clock->wallNow(); }, this);
    m_list = new ScriptList(this);
    // Creates the selection model that the connection to selectionChanged below needs, so it has
    // to come first. A later setModel() would install another selection model and leave that
    // connection on the old one.
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    m_list->setItemDelegate(new LibraryRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list and its viewport refuse drops so that a drag over them reaches the sidebar, which
    // handles the files.
    m_list->setAcceptDrops(false);
    m_list->viewport()->setAcceptDrops(false);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::clicked, this, &LibrarySidebar::choose);
    // The script is chosen before the signal goes out, so a receiver that moves the focus finds
    // the view of the new script and not of the previous one.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& row) {
        choose(row);
        emit scriptOpened();
    });
    // Reached by keyboard moves, since the pointer never changes the selection by itself. The
    // keyboard flag is up only while choose() runs, so whoever builds the script's view during
    // that call can ask keepsKeyboard(); the rollback lowers it again on every way out. An emptied
    // selection chooses nothing, and the library keeps its own.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_showingSelection) return;
        const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
        const QScopedValueRollback keeping(m_keepingKeyboard, true);
        if (!rows.isEmpty()) choose(rows.first());
    });
    connect(&m_library, &LibraryModel::selectionChanged, this, &LibrarySidebar::showSelection);
    connect(m_list, &QListView::customContextMenuRequested, this, &LibrarySidebar::showContextMenu);
    // The chip stands where the first row would, right under the search field; it shows only
    // while the list is empty, and the empty list below it takes the rest of the height.
    m_noResults = libraryMessageChip(localized("library.search.noResults"), this);
    layout->addWidget(m_noResults, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_list, 1);
    connect(m_model, &QAbstractItemModel::modelReset, this, &LibrarySidebar::refreshSearchState);
    // A reset drops the view's chosen row. This puts it back if the script is still listed, for
    // instance after a change of the search.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LibrarySidebar::showSelection);
    // The model was filled before the connections above existed, so the first state is brought in
    // by hand.
    refreshSearchState();
    showSelection();
}

QStringList LibrarySidebar::importablePaths(const QList<QUrl>& urls) {
    const QStringList& extensions = ScriptImporter::importableExtensions();
    QStringList paths;
    for (const QUrl& url : urls) {
        // Web addresses are dropped here, as they have no local path to look at.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // The suffix is what follows the last dot, so "Part.v2.TXT" is compared as "txt".
        if (extensions.contains(QFileInfo(path).suffix().toLower())) paths.append(path);
    }
    return paths;
}

void LibrarySidebar::newScript() {
    // One reading of the clock serves both dates, so they are equal in a new script.
    const QDateTime now = m_clock->wallNow();
    m_library.add(Script{QUuid::createUuid(), QString(), QString(), TextDirection::rtl, {}, now, now});
}

void LibrarySidebar::requestDelete(const QUuid& id) {
    const auto found = std::find_if(m_library.scripts().begin(), m_library.scripts().end(),
                                    [&](const Script& s) { return s.id == id; });
    if (found == m_library.scripts().end()) return;
    // A copy, because the iterator would not survive a change to the library's list.
    const Script script = *found;
    // Readable through pendingDelete() for as long as the question is open.
    m_pendingDelete = script.id;
    const Dialogs::Confirmation question{
        localized("script.delete.confirm.title"),
        Localization::format(QStringLiteral("script.delete.confirm.message %@"), script.displayTitle()),
        localized("script.delete"),
        localized("common.cancel"),
    };
    const bool confirmed = m_dialogs.confirm(window(), question);
    // Taken out whatever the answer is, so nothing is pending any more when the library deletes
    // the script and its signals arrive. Only the id is used from here on, not the place the
    // script had in the list before the question.
    const std::optional<QUuid> presented = std::exchange(m_pendingDelete, std::nullopt);
    if (confirmed && presented) m_library.deleteScript(*presented);
}

void LibrarySidebar::duplicate(const QUuid& id) { m_library.duplicate(id); }

void LibrarySidebar::focusSearch() { m_search->setFocus(Qt::ShortcutFocusReason); }

void LibrarySidebar::showContextMenu(const QPoint& position) {
    // The position is in the viewport's coordinates, as indexAt() expects and as the mapping to
    // the screen below assumes. A click beneath the last row opens no menu.
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid()) return;
    // The actions keep the id by value: the list may be rebuilt while the menu is open, which
    // would make the index stale. They act on the row under the pointer, which need not be the
    // chosen one.
    const QUuid id = index.data(LibraryListModel::idRole).toUuid();
    QMenu menu(this);
    menu.addAction(localized("script.duplicate"), this, [this, id] { duplicate(id); });
    menu.addSeparator();
    menu.addAction(localized("script.delete"), this, [this, id] { requestDelete(id); });
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

// The one way from the list to a selection, for clicks, keys and opening alike. The row is not
// marked here; that happens when the library reports its new selection.
void LibrarySidebar::choose(const QModelIndex& row) {
    if (!row.isValid()) return;
    const QUuid id = row.data(LibraryListModel::idRole).toUuid();
    if (selectScript) selectScript(id);
    else m_library.setSelection(id);
}

void LibrarySidebar::showSelection() {
    QItemSelectionModel& shown = *m_list->selectionModel();
    const QModelIndex row = m_model->rowOf(m_library.selection());
    // Leaves early when the list already shows the right state, as after a keyboard move that the
    // library has just taken over. Without a row for the selection, the right state is that
    // nothing is selected.
    if (row.isValid() ? shown.currentIndex() == row && shown.isSelected(row) : !shown.hasSelection()) return;
    // Keeps the handler of the list's selectionChanged from taking this change for a keyboard
    // choice and selecting the script a second time.
    const QScopedValueRollback showing(m_showingSelection, true);
    if (row.isValid()) shown.setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    else shown.clear();
}

// Needs the rows already rebuilt, which is why it runs on the model's reset and not on the change
// of the query. A query with no match shows both the button and the chip; an empty library without
// a query shows neither.
void LibrarySidebar::refreshSearchState() {
    const bool searching = !m_library.searchQuery().isEmpty();
    m_clear->setVisible(searching);
    m_noResults->setVisible(searching && m_model->rowCount() == 0);
}

bool LibrarySidebar::eventFilter(QObject* watched, QEvent* event) {
    // Escape ends the search: the query is emptied through the library, the field gives up the
    // focus, and returning true stops the key from going any further.
    if (watched == m_search && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_library.setSearchQuery(QString());
        m_search->clearFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LibrarySidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel keeps the outline within the widget; a stroke drawn right on the
    // edge would lose its outer half.
    const GlassPanel glass{GlassPanel::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24)};
    glass.paintBackground(painter);
    glass.paintBorder(painter);
}

void LibrarySidebar::dragEnterEvent(QDragEnterEvent* event) {
    // One importable file is enough to accept a mixed drag; the others are left out at the drop.
    if (event->mimeData()->hasUrls() && !importablePaths(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

// Makes the same test as on entry, so the pointer shows the same answer all the way to the drop.
void LibrarySidebar::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls() && !importablePaths(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void LibrarySidebar::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls() && dropFiles(event->mimeData()->urls())) event->acceptProposedAction();
    else event->ignore();
}

// True means that the files were handed on, not that each was read. Failures of the library's
// import appear in one alert, a line for each; an importFiles function set from outside has to
// report its own.
bool LibrarySidebar::dropFiles(const QList<QUrl>& urls) {
    const QStringList paths = importablePaths(urls);
    if (paths.isEmpty()) return false;
    if (importFiles) {
        importFiles(paths);
    } else {
        const QStringList failures = m_library.importFiles(paths);
        if (!failures.isEmpty()) m_dialogs.alert(window(), localized("import.failed.title"), failures.join(u'\n'));
    }
    return true;
}
