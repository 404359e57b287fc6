#pragma once

#include "Studio/RecordingStep.h"

#include <QAbstractButton>

class PressScale;
class QVariantAnimation;

// One step of the step list: its number in a small circle, its title, a two-line preview of
// its text, its take count and a star when one of its takes is starred. The selected row sits
// on a faint paper tile. A change of the take count rolls the number with the quick curve.
class StepRow final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double kPadding = 10;
    static constexpr double kSpacing = 10;
    static constexpr double kBadgeSide = 22;
    static constexpr double kLineSpacing = 3;
    static constexpr double kCornerRadius = 14;
    static constexpr double kSelectedOpacity = 0.16;
    static constexpr int kPreviewLines = 2;

    StepRow(const RecordingStep& step, int index, bool selected, QWidget* parent = nullptr);

    // Shows the step at its place in the list; a new take count rolls in.
    void show(const RecordingStep& step, int index, bool selected);

    const QUuid& stepID() const { return m_step.id; }
    int index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    QString numberText() const;
    QString previewText() const { return m_preview; }
    QString takesText() const;
    double takesOpacity() const;
    bool showsStar() const;
    bool isRollingTakes() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textWidth(int rowWidth) const;
    QStringList previewLines(double width) const;
    QRectF visual(const QRectF& rect) const;

    RecordingStep m_step;
    int m_index = 0;
    bool m_selected = false;
    QString m_preview;
    int m_previousTakes = 0;
    double m_roll = 1;
    QVariantAnimation* m_rollAnimation;
    PressScale* m_press;
};
