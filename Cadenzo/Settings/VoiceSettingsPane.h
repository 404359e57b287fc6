#pragma once

#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class TrackingEngineSection;
class VoiceMeter;

// The voice pane: how the prompter scrolls (following the words, following the voice, or
// steadily), whether a voice-driven speed adapts to the reading pace, the microphone with a
// live meter, the sensitivity margin with a two-step calibration, and after how many silent
// seconds the prompter shows its hint. In word mode it holds the tracking-engine section.
// Every control writes its "voice." key at once; only a new microphone (restart) and a new
// margin or calibration (applySettings) reach the running capture. While on screen the pane
// keeps the shared microphone running under the owner "settings".
class VoiceSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 2;
    static inline const QString kFollowVoiceKey = QStringLiteral("voice.scrollMode");
    static inline const QString kAdaptiveKey = QStringLiteral("voice.adaptiveSpeed");
    static inline const QString kDeviceKey = QStringLiteral("voice.deviceUID");
    static inline const QString kMarginKey = QStringLiteral("voice.margin");
    static inline const QString kSilenceHintKey = QStringLiteral("voice.silenceHintSeconds");
    static inline const QString kTrackWordsKey = QStringLiteral("voice.trackWords");
    static inline const QString kFloorKey = QStringLiteral("voice.calibratedFloorDB");
    static inline const QString kSpeechKey = QStringLiteral("voice.calibratedSpeechDB");
    static inline const QString kOwner = QStringLiteral("settings");
    static constexpr int kMinMargin = 4;
    static constexpr int kMaxMargin = 18;
    static constexpr double kQuietSeconds = 3.0;
    static constexpr double kSpeakSeconds = 4.0;
    static inline const QList<int> kSilenceHintOptions{0, 4, 6, 10};

    enum class ScrollMode { words, voice, steady };

    struct CalibrationStep {
        enum class Phase { quiet, speak };
        Phase phase = Phase::quiet;
        double fraction = 0;  // of the phase, 0…1
        friend bool operator==(const CalibrationStep&, const CalibrationStep&) = default;
    };

    explicit VoiceSettingsPane(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~VoiceSettingsPane() override;

    static SettingsTab tab(const SettingsEnvironment& environment);

    // The mode the two stored keys stand for, and the keys a mode writes.
    static ScrollMode scrollMode(bool followVoice, bool trackWords);
    static ScrollMode storedScrollMode();
    static void storeScrollMode(ScrollMode mode);

    // Three seconds of room noise, then four of speech; the floor and speech level found are
    // stored and handed to the running detector. Goes on to the end when the pane goes away.
    void startCalibration();
    // Forgets the stored calibration.
    void clearCalibration();
    const std::optional<CalibrationStep>& calibration() const { return m_calibration; }
    bool calibrated() const { return m_calibrated; }

    QAbstractButton* modeButton(ScrollMode mode) const;
    QAbstractButton* adaptiveSwitch() const { return m_adaptive; }
    TrackingEngineSection* trackingSection() const { return m_tracking; }
    QComboBox* microphonePicker() const { return m_microphone; }
    QLabel* listeningOnText() const { return m_listeningOn; }
    VoiceMeter* meter() const { return m_meter; }
    QWidget* deniedRow() const { return m_deniedRow; }
    QSlider* marginSlider() const { return m_margin; }
    QLabel* calibrationText() const { return m_calibrationText; }
    QLabel* calibrationPhaseText() const { return m_phaseText; }
    QProgressBar* calibrationProgress() const { return m_calibrationProgress; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* calibrateButton() const { return m_start; }
    QComboBox* silenceHintPicker() const { return m_silenceHint; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setCalibration(const std::optional<CalibrationStep>& step);
    void setCalibrated(bool calibrated);
    void showMode();
    void listMicrophones();
    void showListeningOn();
    void showStatus();
    void showCalibration();
    void releaseMicrophone();

    SettingsEnvironment m_environment;
    std::optional<CalibrationStep> m_calibration;
    bool m_calibrated = false;
    bool m_holdsMicrophone = false;

    QButtonGroup* m_modes;
    QAbstractButton* m_adaptive;
    TrackingEngineSection* m_tracking;
    QComboBox* m_microphone;
    QLabel* m_listeningOn;
    VoiceMeter* m_meter;
    QWidget* m_deniedRow;
    QSlider* m_margin;
    QWidget* m_calibrationProgressBox;
    QLabel* m_phaseText;
    QProgressBar* m_calibrationProgress;
    QLabel* m_calibrationText;
    QPushButton* m_clear;
    QPushButton* m_start;
    QComboBox* m_silenceHint;
};
