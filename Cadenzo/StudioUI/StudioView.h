#pragma once

#include "StudioViewParts.h"

#include "Platform/Dialogs.h"
#include "Platform/Media/MediaDevices.h"
#include "Platform/MotionPreferences.h"
#include "Platform/PowerState.h"
#include "Studio/StudioModel.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CameraStage;
class FlutedBackdrop;
class GlassPillButtonStyle;
class PrompterControls;
class QDialog;
class QLabel;
class QMenu;
class StepList;
class StudioCapture;
class TakeRemoval;

// The content of a prepared studio window: the step list, a toolbar row (camera, reading
// position, segments, studio settings, play all, captions, export), the camera stage and the
// strip of takes. It opens the studio's sheets, asks before a spoken guide would be heard
// through loudspeakers, deletes takes with a 7 s undo, and shows a one-time tip about the
// keys. Recording, editing and export are the model's; this view decides what is offered and
// when. The model, the capture, the prompter and the dialogs must outlive the view.
class StudioView final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        Dialogs* dialogs = nullptr;                     // required: the speakers and segment questions
        const PowerState* power = nullptr;              // none: never in low power
        std::shared_ptr<MotionPreferences> motion;      // none: the setting
        StudioViewParts parts = StudioViewParts::standard();
    };

    enum class Sheet { none, segments, takePlayer, exportFilm, captions, timeline };
    enum class ReadingPosition { top, floating };

    // Which toolbar controls can be used.
    struct ToolbarRules {
        bool camera = false;
        bool readingPosition = true;
        bool segments = false;
        bool settings = false;
        bool playAll = false;
        bool captions = false;
        bool exportFilm = false;
        friend bool operator==(const ToolbarRules&, const ToolbarRules&) = default;
    };
    static ToolbarRules toolbarRules(const StudioModel::Phase& phase, int cameraCount, bool hasTakes);
    static bool hasTakes(const RecordingProject& project);

    static constexpr int kStepListWidth = 270;
    static constexpr int kStripHeight = 168;

    StudioView(StudioModel& model, StudioCapture& capture, PrompterControls& prompter, Services services,
               QWidget* parent = nullptr);
    ~StudioView() override;

    StudioModel& model() const { return m_model; }

    // A camera chosen in the camera menu: remembered for the next window, the capture switched
    // to it, and the prompter moved to its floating panel when the camera is a phone.
    void chooseCamera(const MediaCamera& camera);
    // The reading-position menu: the prompter's panel switched (and stored) when it differs.
    void setReadingPosition(ReadingPosition position);
    // The take deletion the strip asks for, with its undo.
    void deleteTake(const QUuid& step, const QUuid& take);
    void undoRemoval();
    // Closes the keyboard tip for good.
    void closeTip();
    // Opens a sheet (the take player with `take`); one at a time.
    void openSheet(Sheet sheet, std::optional<Take> take = std::nullopt);

    ToolbarRules currentRules() const;
    Sheet openedSheet() const { return m_sheet ? m_sheetKind : Sheet::none; }
    QDialog* sheet() const { return m_sheet; }
    TakeRemoval& removal() const { return *m_removal; }
    // The camera restart of the last camera choice, while it runs.
    bool isSwitchingCamera() const { return m_switchingCamera; }

    StepList* stepList() const { return m_steps; }
    CameraStage* cameraStage() const { return m_stage; }
    QWidget* timelineStrip() const { return m_strip; }
    QLabel* titleLabel() const { return m_title; }
    GlassPillButtonStyle* cameraButton() const { return m_cameraButton; }
    GlassPillButtonStyle* readingButton() const { return m_readingButton; }
    GlassPillButtonStyle* segmentsButton() const { return m_segmentsButton; }
    GlassPillButtonStyle* settingsButton() const { return m_settingsButton; }
    GlassPillButtonStyle* playAllButton() const { return m_playAllButton; }
    GlassPillButtonStyle* captionsButton() const { return m_captionsButton; }
    GlassPillButtonStyle* exportButton() const { return m_exportButton; }
    // The menus as they would open now (owned by the caller).
    QMenu* makeCameraMenu(QWidget* parent);
    QMenu* makeReadingMenu(QWidget* parent);
    QMenu* makeSettingsMenu(QWidget* parent);
    QWidget* keyboardTip() const { return m_tip; }
    QWidget* undoToast() const { return m_toast; }
    GlassPillButtonStyle* undoButton() const { return m_undo; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshRules();
    void refreshTitle();
    void placeOverlays();
    void askAboutSpeakers();
    void popMenu(GlassPillButtonStyle* button, QMenu* menu);
    QCoro::Task<> switchCamera(QString cameraID);

    StudioModel& m_model;
    StudioCapture& m_capture;
    PrompterControls& m_prompter;
    Services m_services;
    TakeRemoval* m_removal;
    bool m_askingAboutSpeakers = false;

    FlutedBackdrop* m_backdrop;
    StepList* m_steps;
    QLabel* m_title;
    GlassPillButtonStyle* m_cameraButton;
    GlassPillButtonStyle* m_readingButton;
    GlassPillButtonStyle* m_segmentsButton;
    GlassPillButtonStyle* m_settingsButton;
    GlassPillButtonStyle* m_playAllButton;
    GlassPillButtonStyle* m_captionsButton;
    GlassPillButtonStyle* m_exportButton;
    CameraStage* m_stage;
    QWidget* m_strip;
    QWidget* m_tip = nullptr;
    QWidget* m_toast;
    GlassPillButtonStyle* m_undo;

    QPointer<QDialog> m_sheet;
    Sheet m_sheetKind = Sheet::none;
    bool m_switchingCamera = false;
};
