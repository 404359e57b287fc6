#pragma once

#include "Studio/Framing.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// A row of ratio buttons over the camera preview, one for each aspect Framing knows, the
// current one drawn solid on a translucent backing. A click on a different ratio emits
// aspectChosen; setAspect() from code stays silent.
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
