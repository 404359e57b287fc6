#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include "Scripts/Script.h"

#include <functional>
#include <optional>

class LibraryModel;

// The rows of the library list: the library's filtered scripts, in library order. Rebuilt
// whenever the scripts or the search change.
class LibraryListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, titleRole, snippetRole, dateRole, selectedRole };

    explicit LibraryListModel(LibraryModel& library, std::function<QDateTime()> now, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Script& scriptAt(int row) const { return m_rows.at(row); }
    // The row of the script `id`; none when it is not listed (or no id).
    QModelIndex rowOf(const std::optional<QUuid>& id) const;

private:
    void reload();

    LibraryModel& m_library;
    std::function<QDateTime()> m_now;
    QList<Script> m_rows;
};
