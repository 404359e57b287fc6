#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "Scripts/Script.h"

class LibraryModel;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The editor of a script's stored spoken aliases, with the inline aliases of its text listed
// read-only above them. Holds no copy of the script: it looks it up in the library and writes
// every keystroke through the library's alias operations.
class AliasPanel final : public QWidget {
    Q_OBJECT

public:
    AliasPanel(LibraryModel& library, QUuid scriptID, QWidget* parent = nullptr);

    struct StoredRow {
        QLineEdit* display = nullptr;
        QLineEdit* spoken = nullptr;
        QToolButton* remove = nullptr;
    };

    const QList<StoredRow>& storedRows() const { return m_rows; }
    // The inline aliases shown, as "display → spoken" pairs, in text order.
    QList<QPair<QString, QString>> inlineRows() const;
    bool showsInlineEmpty() const;
    QPushButton* addButton() const { return m_add; }
    QSize sizeHint() const override;

private:
    std::optional<Script> script() const;
    void refresh();
    void rebuildStoredRows(int count);

    LibraryModel& m_library;
    QUuid m_scriptID;
    QWidget* m_inlineBox = nullptr;
    QFormLayout* m_inlineForm = nullptr;
    QLabel* m_inlineEmpty = nullptr;
    QVBoxLayout* m_storedLayout = nullptr;
    QList<StoredRow> m_rows;
    QList<QPair<QString, QString>> m_inline;
    QPushButton* m_add = nullptr;
};
