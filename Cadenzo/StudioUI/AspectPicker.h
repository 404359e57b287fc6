#pragma once

#include "Studio/Framing.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// Buttons for the shape of the recorded frame, one per Framing::Aspect and titled with its
// ratio, in a row over the camera preview. Clicking another shape than the checked one emits
// aspectChosen; setAspect() only checks the button.
class AspectPicker final : public QWidget {
    Q_OBJECT

public:
    explicit AspectPicker(QWidget* parent = nullptr);

    Framing::Aspect aspect() const { return m_aspect; }
    void setAspect(Framing::Aspect aspect);
    QAbstractButton* button(Framing::Aspect aspect) const;

signals:
    void aspectChosen(Framing::Aspect aspect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> m_buttons;
    Framing::Aspect m_aspect = Framing::Aspect::landscape;
};
