#pragma once

#include "Studio/Framing.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// Chooses the frame aspect on the camera stage: one button per aspect, labelled with its
// ratio, side by side on a faint tile, the chosen one filled. Choosing another aspect than the
// current one reports it; setting one from outside reports nothing.
class AspectPicker final : public QWidget {
    Q_OBJECT

public:
    explicit AspectPicker(QWidget* parent = nullptr);

    Framing::Aspect aspect() const { return m_aspect; }
    void setAspect(Framing::Aspect aspect);
    QAbstractButton* segment(Framing::Aspect aspect) const;

signals:
    void aspectChosen(Framing::Aspect aspect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> m_segments;
    Framing::Aspect m_aspect = Framing::Aspect::landscape;
};
