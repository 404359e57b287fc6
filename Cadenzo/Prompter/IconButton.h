#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

class GlobalShortcuts;
class PressScale;

// A symbol-only control-bar button, 26 × 30 pt. While `selected` it is a paper tile with a sky
// symbol (also when disabled, then at 0.4); otherwise it shows the hover highlight while enabled.
class IconButton final : public QAbstractButton {
    Q_OBJECT

public:
    IconButton(const GlobalShortcuts* shortcuts, std::function<void()> action, QWidget* parent = nullptr);

    // `label` is a localisation key; `hotkey` a global shortcut name.
    void setValues(const QString& symbol, const std::optional<QString>& hotkey, const QString& label, bool selected);
    QString symbol() const { return m_symbol; }
    bool selected() const { return m_selected; }
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override { return {26, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const GlobalShortcuts* m_shortcuts;
    PressScale* m_press;
    QString m_symbol;
    bool m_selected = false;
    bool m_hovering = false;
};
