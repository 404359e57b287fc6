#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// A short number-like text that, when it changes with animation, rolls the old text out and the
// new one in (downwards when counting down, upwards when counting up) with the quick curve.
class NumericText final : public QWidget {
    Q_OBJECT

public:
    NumericText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text, bool animated, bool countsDown);
    void setColor(const QColor& color);
    bool isRolling() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_previous;
    QColor m_color;
    bool m_countsDown = true;
    double m_progress = 1;
    QVariantAnimation* m_roll;
};
