#pragma once

#include "Platform/MotionPreferences.h"

#include <QWidget>

#include <memory>

class AspectPicker;
class CameraPreview;
class CropFrame;
class KeyCapChip;
class LevelMeter;
class RecordControls;
class StudioCapture;
class StudioModel;
class SymbolLabel;

// The centre of the studio: on a black rounded tile, the live camera picture with the crop
// frame of the chosen aspect (or, when the camera is refused or has failed, a message in its
// place); over it the aspect picker and the microphone meter at the top, a tip when a phone
// serves as camera, and the record controls at the bottom. Every change goes through the
// studio model: a new aspect is saved at once, a dragged crop centre when the drag ends.
//
// The model and the capture (the model's recorder) must outlive the stage.
class CameraStage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kInset = 14;
    static constexpr double kCornerRadius = 24;

    CameraStage(StudioModel& model, StudioCapture& capture, std::shared_ptr<MotionPreferences> motion = nullptr,
                QWidget* parent = nullptr);

    CameraPreview* preview() const { return m_preview; }
    CropFrame* cropFrame() const { return m_crop; }
    // The message shown in place of the picture; null while the picture shows.
    SymbolLabel* message() const { return m_message; }
    AspectPicker* aspectPicker() const { return m_picker; }
    LevelMeter* levelMeter() const { return m_meter; }
    KeyCapChip* phoneTip() const { return m_phoneTip; }
    RecordControls* recordControls() const { return m_controls; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void captureStateChanged();
    void projectChanged();
    void layoutLayers();

    StudioModel& m_model;
    StudioCapture& m_capture;
    CameraPreview* m_preview;
    CropFrame* m_crop;
    SymbolLabel* m_message = nullptr;
    AspectPicker* m_picker;
    LevelMeter* m_meter;
    KeyCapChip* m_phoneTip;
    RecordControls* m_controls;
};
