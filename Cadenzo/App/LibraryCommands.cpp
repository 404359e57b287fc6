/*
 * Builds the File and Edit menus and passes their commands on to the app model. The export items
 * follow the selection: refresh() runs once at construction and again whenever the library reports
 * a changed selection or script list. The menu bar is the parent, so this object and its
 * connections end with the bar, while the app model is held by reference and must outlive it.
 */
#include "LibraryCommands.h"

#include "AppModel.h"

#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptExport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

}  // namespace

LibraryCommands::LibraryCommands(AppModel& app, QMenuBar& bar) : QObject(&bar), m_app(app) {
    m_file = bar.addMenu(text("menu.file"));
    m_new = m_file->addAction(text("library.new"), this, &LibraryCommands::newScript);
    m_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_import = m_file->addAction(text("import.menu"), this, [this] { m_app.importScripts(); });
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_file->addSeparator();
    m_export = m_file->addMenu(text("export.menu"));
    // Returns a handler for one format. The inner lambda copies `format`, since the parameter is
    // gone by the time the item is chosen.
    const auto exportAs = [this](ScriptExport::Format format) { return [this, format] { m_app.exportScript(format); }; };
    m_exportText = m_export->addAction(text("export.txt"), this, exportAs(ScriptExport::Format::text));
    m_exportMarkdown = m_export->addAction(text("export.md"), this, exportAs(ScriptExport::Format::markdown));
    m_exportWord = m_export->addAction(text("export.docx"), this, exportAs(ScriptExport::Format::docx));
    m_exportWord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));

    m_edit = bar.addMenu(text("menu.edit"));
    // A counter makes each press a new value, say 3 then 4, where a flag already set would show no
    // change.
    m_search = m_edit->addAction(text("library.search"), this,
                                 [this] { m_app.setSearchFocusRequest(m_app.searchFocusRequest() + 1); });
    m_search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));

    connect(&m_app.library(), &LibraryModel::selectionChanged, this, &LibraryCommands::refresh);
    connect(&m_app.library(), &LibraryModel::scriptsChanged, this, &LibraryCommands::refresh);
    refresh();
}

void LibraryCommands::newScript() {
    // One clock reading fills both time fields, so they are equal in a new script.
    const QDateTime now = m_app.clock().wallNow();
    m_app.library().add(Script{QUuid::createUuid(), QString(), QString(), TextDirection::rtl, {}, now, now});
}

void LibraryCommands::refresh() {
    // A disabled submenu leaves its items' shortcuts live, so the items follow it.
    const bool selected = m_app.library().selectedScript().has_value();
    m_export->setEnabled(selected);
    m_export->menuAction()->setEnabled(selected);
    for (QAction* action : {m_exportText, m_exportMarkdown, m_exportWord}) action->setEnabled(selected);
}
