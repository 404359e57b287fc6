#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

// The voice/steady switch: two segments side by side on a faint paper tile; the selected one is
// a paper tile with a sky symbol. A click always calls `choose` (true for voice, false for
// steady), also on the segment already selected.
class ModePicker final : public QWidget {
    Q_OBJECT

public:
    explicit ModePicker(std::function<void(bool)> choose, QWidget* parent = nullptr);

    void setByVoice(bool byVoice);
    void setCaptions(bool captions);
    bool byVoice() const { return m_byVoice; }
    QAbstractButton* voiceSegment() const { return m_voice; }
    QAbstractButton* steadySegment() const { return m_steady; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* m_voice;
    QAbstractButton* m_steady;
    bool m_byVoice = true;
};
