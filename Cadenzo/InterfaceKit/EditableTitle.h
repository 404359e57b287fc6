#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedLayout;

// A large title renamed in place: light text that turns into a borderless field when clicked.
// Return, a mouse press anywhere else in the application, loss of focus and hiding the title
// commit the edit; Escape cancels it. It knows nothing of what it names: `rename` receives
// the committed text, trimmed, only when it differs from `stored` (as Unicode text).
class EditableTitle final : public QWidget {
    Q_OBJECT

public:
    EditableTitle(QString stored, QString placeholder, std::function<void(const QString&)> rename, QWidget* parent = nullptr);
    ~EditableTitle() override;

    const QString& stored() const { return m_stored; }
    // The caller's current title; shown at once unless an edit is running.
    void setStored(const QString& stored);

    bool isEditing() const { return m_editing; }
    bool isHovering() const { return m_hovering; }
    // The text shown while not editing: `stored`, or the placeholder when it is empty.
    QString shownText() const;
    QLineEdit* field() const { return m_field; }

    void beginEditing();
    void endEditing(bool commit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void setHovering(bool hovering);

    QString m_stored;
    QString m_placeholder;
    std::function<void(const QString&)> m_rename;
    bool m_editing = false;
    bool m_hovering = false;
    bool m_watchingClicks = false;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
};
