#pragma once

#include "RecordControlsContent.h"

#include "Platform/MotionPreferences.h"

#include <QWidget>

#include <memory>

class BusySpinner;
class GlassPillButtonStyle;
class NumericText;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVariantAnimation;
class StudioCapture;
class StudioModel;
class SymbolLabel;

// The strip under the camera picture that records and stops: what it holds follows the studio
// model's phase (the record button while idle; the guide's label, the countdown or the
// recording label with the stop button while a take runs; a spinner while it is saved).
// Record (Ctrl+R) and stop (Ctrl+.) only call the model; the strip learns what happened from
// the phase. A new phase fades in with the quick curve unless motion is reduced.
//
// The model and the capture must outlive the strip.
class RecordControls final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;
    static constexpr int kSidePadding = 6;
    static constexpr double kDotSide = 10;

    RecordControls(StudioModel& model, StudioCapture& capture, std::shared_ptr<MotionPreferences> motion = nullptr,
                   QWidget* parent = nullptr);

    const RecordControlsContent& content() const { return m_content; }
    // The parts of the current content; null when the phase shows none.
    GlassPillButtonStyle* recordButton() const { return m_record; }
    GlassPillButtonStyle* stopButton() const { return m_stop; }
    SymbolLabel* phaseLabel() const { return m_label; }
    NumericText* countdownText() const { return m_countdown; }
    BusySpinner* spinner() const { return m_spinner; }
    // A phase change is fading in.
    bool isAnimating() const;

private:
    void phaseChanged();
    void rebuild(bool animated);
    void updateRecordEnabled();
    bool reduceMotion() const;

    StudioModel& m_model;
    StudioCapture& m_capture;
    std::shared_ptr<MotionPreferences> m_motion;
    RecordControlsContent m_content;

    QWidget* m_strip;
    QHBoxLayout* m_row;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_fadeIn;

    GlassPillButtonStyle* m_record = nullptr;
    GlassPillButtonStyle* m_stop = nullptr;
    SymbolLabel* m_label = nullptr;
    NumericText* m_countdown = nullptr;
    BusySpinner* m_spinner = nullptr;
};
