/*
 * Offers the filtered scripts to a list view from m_rows, a snapshot first taken at construction.
 * A change of scripts or search replaces the snapshot under a model reset, whereas a change of
 * selection only announces new data for the rows. Title and body come from the snapshot, but the
 * search text, selection and listed date are asked of the library at each read.
 */
#include "LibraryListModel.h"

#include "LibraryRowText.h"

#include "Scripts/LibraryModel.h"

LibraryListModel::LibraryListModel(LibraryModel& library, std::function<QDateTime()> now, QObject* parent)
    : QAbstractListModel(parent), m_library(library), m_now(std::move(now)) {
    connect(&m_library, &LibraryModel::scriptsChanged, this, &LibraryListModel::reload);
    connect(&m_library, &LibraryModel::searchQueryChanged, this, &LibraryListModel::reload);
    connect(&m_library, &LibraryModel::selectionChanged, this, [this] {
        // With no rows the last index would be row -1, which is not a valid range to announce.
        if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1), {selectedRole});
    });
    m_rows = m_library.filteredScripts();
}

void LibraryListModel::reload() {
    beginResetModel();
    m_rows = m_library.filteredScripts();
    endResetModel();
}

QModelIndex LibraryListModel::rowOf(const std::optional<QUuid>& id) const {
    if (!id) return {};
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].id == *id) return index(row);
    return {};
}

int LibraryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Script& script = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case titleRole: return script.displayTitle();
    case idRole: return script.id;
    // An invalid variant means there is no snippet; LibraryRowDelegate then leaves out that line.
    case snippetRole: {
        const auto snippet = LibraryRowText::snippet(script.body, m_library.searchQuery());
        return snippet ? QVariant(*snippet) : QVariant();
    }
    // The clock is read at each request, so a repaint brings the relative date up to date.
    case dateRole: return LibraryRowText::relativeDate(m_library.listedDate(script), m_now());
    case selectedRole: return m_library.selection() == script.id;
    case Qt::AccessibleDescriptionRole:
        return m_library.selection() == script.id ? QVariant(QStringLiteral("selected")) : QVariant();
    default: return {};
    }
}
