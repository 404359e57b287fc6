#pragma once

#include "Audio/VoiceFrame.h"
#include "Platform/Clock.h"

#include <QWidget>

#include <memory>

class VoiceInput;

// The live microphone level of the voice pane: a dot that lights while the detector hears
// speech, a bar with the level, a thin marker at the noise floor and a thicker one at the
// speech threshold (floor + margin), and the level in decibels. While on screen it copies the
// voice input's newest frame 20 times a second, under the frame's own lock, and never waits
// for the audio thread otherwise. Laid out left to right in every interface language.
class VoiceMeter final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kPollSeconds = 0.05;

    // Where the parts sit on a bar `width` wide: the level's width, the floor marker's and the
    // threshold marker's distance from the bar's start.
    struct Geometry {
        double level = 0;
        double floor = 0;
        double threshold = 0;
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };

    VoiceMeter(VoiceInput* voice, std::shared_ptr<Clock> clock, double margin, QWidget* parent = nullptr);
    ~VoiceMeter() override;

    // -80 dB and below at 0, 0 dB and above at 1, linear between; not a number gives 0.
    static double fraction(double dB);
    static Geometry geometry(const VoiceFrame& frame, double margin, double width);

    void setMargin(double margin);
    double margin() const { return m_margin; }
    // The frame read last, and what the meter shows of it.
    const VoiceFrame& frame() const { return m_frame; }
    QString levelText() const;
    QString speakingText() const;
    // The bar's width and the parts on it as drawn now.
    double barWidth() const;
    Geometry shownGeometry() const { return geometry(m_frame, m_margin, barWidth()); }

    QSize sizeHint() const override { return {300, 22}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void poll();
    void schedule();

    VoiceInput* m_voice;
    std::shared_ptr<Clock> m_clock;
    double m_margin;
    VoiceFrame m_frame;
    std::unique_ptr<Clock::Timer> m_timer;
};
