#pragma once

#include "ControlLabel.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class GlobalShortcuts;
class PressScale;

// A captioned control-bar button: a `ControlLabel` face with press feedback, a hover highlight
// while enabled, and a tooltip of its label, shortcut and status.
class ControlButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Values {
        QString caption;                // localisation key
        QString symbol;
        std::optional<QString> hotkey;  // global shortcut name
        QString label;                  // localisation key: tooltip's first line, accessibility label
        std::optional<QString> status;  // verbatim: tooltip's last line, accessibility value
        bool captions = true;
        bool prominent = false;
        QStringList reserving;
    };

    ControlButton(const GlobalShortcuts* shortcuts, std::function<void()> action, QWidget* parent = nullptr);

    void setValues(const Values& values);
    const Values& values() const { return m_values; }
    bool hovering() const { return m_face.hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const GlobalShortcuts* m_shortcuts;
    PressScale* m_press;
    Values m_values;
    ControlLabel m_face;
};
