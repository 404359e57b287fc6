#pragma once

#include "SettingsEnvironment.h"
#include "SpeechModels.h"

#include "Audio/WhisperModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsSection;
class IconLabel;

// One Whisper model's row: its name and download size, and beside them what can be done with
// it in its present state: download; a progress bar with cancel; retry, with the failure's whole
// message wrapped under the name; the preparing indicator; downloaded or ready, with delete.
class ModelRow final : public QWidget {
    Q_OBJECT

public:
    ModelRow(WhisperModel model, SpeechModels* models, QWidget* parent = nullptr);

    // Shows the store's state of the row's model.
    void showState();
    const SpeechModels::State& shownState() const { return m_state; }
    const WhisperModel& model() const { return m_model; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }
    QWidget* trailing() const { return m_trailing; }
    QPushButton* downloadButton() const { return m_download; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* failureText() const { return m_failure; }
    QPushButton* retryButton() const { return m_retry; }
    QProgressBar* preparingIndicator() const { return m_preparingIndicator; }
    QLabel* preparingText() const { return m_preparing; }
    QLabel* downloadedText() const { return m_downloaded; }
    IconLabel* readyLabel() const { return m_ready; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    WhisperModel m_model;
    SpeechModels* m_models;
    SpeechModels::State m_state;
    QLabel* m_name;
    QLabel* m_size;
    QWidget* m_trailing;
    QPushButton* m_download;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QLabel* m_failure;
    QPushButton* m_retry;
    QProgressBar* m_preparingIndicator;
    QLabel* m_preparing;
    QLabel* m_downloaded;
    IconLabel* m_ready;
    QPushButton* m_delete;
};

// The voice pane's choice of speech engine while the prompter follows the words: the engine
// picker (automatic, the three Whisper models, the system recogniser), one row per Whisper
// model, and while the word tracker runs, the engine it uses. The picker only writes
// "voice.trackingEngine"; the tracker and the store read it when they next start or prepare.
// Every time the section comes on screen the store looks at its models again and prepares
// those the choice needs.
class TrackingEngineSection final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kEngineKey = QStringLiteral("voice.trackingEngine");

    explicit TrackingEngineSection(SettingsEnvironment environment, QWidget* parent = nullptr);

    // The text a model goes by: the Hebrew model's localised name, the others' catalogue names.
    static QString displayName(const WhisperModel& model);

    QComboBox* enginePicker() const { return m_picker; }
    QList<ModelRow*> rows() const { return m_rows; }
    ModelRow* row(const QString& modelId) const;
    QWidget* activeEngineRow() const { return m_activeRow; }
    QLabel* activeEngineText() const { return m_active; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelection();
    void showActiveEngine();

    SettingsEnvironment m_environment;
    QComboBox* m_picker;
    QList<ModelRow*> m_rows;
    QWidget* m_activeRow;
    QLabel* m_active;
};
