#pragma once

#include "Platform/MotionPreferences.h"
#include "Platform/FileManager.h"
#include "Platform/ProcessStarter.h"
#include "Studio/StudioModel.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// The studio's dialog for turning the selected takes into a film: the frame and the project's
// export settings, the destination folder, then the export's progress with a cancel, and the
// result with a button that shows the files in the file manager. What it shows is a function
// of the model's export phase; the settings are written into the project in memory and saved
// when an export starts. The model must outlive the sheet.
//
// The desktop has no share facility, so the result offers no share button.
class ExportSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    static constexpr int kPadding = 24;

    // What the sheet shows for an export phase (a failure also shows its message under the form).
    enum class Block { form, transcribing, exporting, done };
    static Block block(const StudioModel::ExportPhase& phase);

    struct Services {
        // The folder chooser, modal over the sheet; none when the user cancels. None: the desktop's.
        std::function<std::optional<QString>(QWidget* parent, const QString& prompt)> chooseFolder;
        // Opens the film's folder when no file manager answers on the bus; none: the system's.
        std::shared_ptr<ProcessStarter> starter;
        // Where the desktop's file manager answers; none: the session bus.
        std::optional<QDBusConnection> bus;
        std::shared_ptr<MotionPreferences> motion;
    };

    explicit ExportSheet(StudioModel& model, Services services = {}, QWidget* parent = nullptr);

    // Replaces the folder chooser.
    void setChooseFolder(std::function<std::optional<QString>(QWidget*, const QString&)> choose) {
        m_services.chooseFolder = std::move(choose);
    }

    StudioModel::Preset preset() const { return m_preset; }
    void setPreset(StudioModel::Preset preset);

    // Asks for a folder and, when one is chosen, saves the project and starts the export there.
    void startExport();
    // Cancels the running export and shows the form again.
    void cancelExport();
    // Shows the exported files selected in the desktop's file manager (else opens their folder).
    void reveal(const QStringList& files);
    // The done button: the phase goes back to idle and the sheet closes.
    void finish();
    // Closes the sheet; changed settings stay in the project.
    void close();

    Block shownBlock() const;
    QComboBox* presetPicker() const { return m_presetPicker; }
    QComboBox* loudnessPicker() const { return m_loudness; }
    QComboBox* codecPicker() const { return m_codec; }
    QComboBox* captionsPicker() const { return m_captions; }
    QCheckBox* subtitleFilesToggle() const { return m_subtitleFiles; }
    QCheckBox* autoTrimToggle() const { return m_autoTrim; }
    QCheckBox* highPassToggle() const { return m_highPass; }
    QCheckBox* limit1080Toggle() const { return m_limit1080; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* formCancelButton() const { return m_formCancel; }
    QPushButton* progressCancelButton() const { return m_progressCancel; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* failureLabel() const { return m_failure; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* doneButton() const { return m_done; }
    // The desktop has no share facility: always none.
    QAbstractButton* shareButton() const { return nullptr; }

private:
    void phaseChanged();
    void projectChanged();
    void editExport(const std::function<void(ExportSettings&)>& edit);

    StudioModel& m_model;
    Services m_services;
    StudioModel::Preset m_preset = StudioModel::Preset::vertical;
    bool m_updating = false;

    QStackedLayout* m_blocks;
    QWidget* m_form;
    QWidget* m_progressBlock;
    QWidget* m_doneBlock;
    QComboBox* m_presetPicker;
    QComboBox* m_loudness;
    QComboBox* m_codec;
    QComboBox* m_captions;
    QCheckBox* m_subtitleFiles;
    QCheckBox* m_autoTrim;
    QCheckBox* m_highPass;
    QCheckBox* m_limit1080;
    QPushButton* m_formCancel;
    QPushButton* m_start;
    QLabel* m_progressLabel;
    QProgressBar* m_progress;
    QPushButton* m_progressCancel;
    QLabel* m_summary;
    QPushButton* m_reveal;
    QPushButton* m_done;
    QLabel* m_failure;
};
