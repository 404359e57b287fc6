#pragma once

#include "Studio/Framing.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// The frame-aspect picker of the camera stage: four segments side by side, each labelled with
// its ratio ("16:9", "9:16", "1:1", "4:5"), on a faint paper tile; the chosen one is a paper
// tile with sky text. Choosing a segment other than the current one reports it.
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
