#pragma once

#include <QWidget>

class GlobalShortcuts;
class PrompterEngine;
class QAbstractButton;
class QLabel;

// The fixed-speed control: minus, the speed as a multiple of the default step ("×1"), plus, and
// with captions "remote.speed" below. Minus and plus step the engine's speed; each is disabled
// at its end of the nine steps. Laid out left to right in every interface language.
class SpeedStepper final : public QWidget {
    Q_OBJECT

public:
    SpeedStepper(PrompterEngine& engine, const GlobalShortcuts* shortcuts, QWidget* parent = nullptr);

    // Step `index` of the engine's speeds over the default step, as "‎×%.2g": "×0.36" … "×3".
    static QString speedText(int index);

    void setCaptions(bool captions);
    QAbstractButton* minusButton() const { return m_minus; }
    QAbstractButton* plusButton() const { return m_plus; }
    QString valueText() const;
    // The disabled look: 0.4 when disabled, else 1.
    double fadeOpacity() const;

    // Reads the speed index again (also done on every change of it).
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyFade();

    PrompterEngine& m_engine;
    QAbstractButton* m_minus;
    QAbstractButton* m_plus;
    QLabel* m_value;
    QLabel* m_caption;
};
