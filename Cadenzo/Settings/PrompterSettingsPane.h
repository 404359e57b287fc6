#pragma once

#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include "Platform/ScreenInfo.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

// The prompter pane: text size, visible lines, the automatic notch width, the countdown, the
// screen the prompter opens on, notch or floating, and saving motion on battery. Every control
// writes its user default at once. A real change of size, lines, screen or width is pushed to a
// visible prompter (applyStyle, once per change); the countdown and the battery switch are read
// by the prompter when it next needs them. The mode is the prompter's own, not a default: the
// picker follows it and switches it. Values stored elsewhere while the pane is open show at once;
// so do the lines of the prompter's edge while it is being dragged.
class PrompterSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 1;
    static inline const QString kFontSizeKey = QStringLiteral("prompter.fontSize");
    static inline const QString kVisibleLinesKey = QStringLiteral("prompter.visibleLines");
    static inline const QString kCountdownKey = QStringLiteral("prompter.countdown");
    static inline const QString kScreenKey = QStringLiteral("prompter.screen");
    static inline const QString kNotchWidthKey = QStringLiteral("prompter.notchBodyWidth");
    static inline const QString kSaveOnBatteryKey = QStringLiteral("motion.saveOnBattery");
    static constexpr int kMinFontSize = 12;
    static constexpr int kMaxFontSize = 32;
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 8;
    static inline const QList<int> kCountdownOptions{0, 1, 2, 3, 5};

    explicit PrompterSettingsPane(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~PrompterSettingsPane() override;

    static SettingsTab tab(const SettingsEnvironment& environment);

    // The labels: the size with its fraction cut off, the lines rounded (halves away from 0).
    static QString fontSizeLabel(double fontSize);
    static QString visibleLinesLabel(double visibleLines);

    // Reads every value into the controls again (done whenever the pane comes on screen and
    // whenever one of its values is stored elsewhere).
    void refresh();

    QSlider* fontSlider() const { return m_fontSlider; }
    QLabel* fontSizeText() const { return m_fontLabel; }
    QLabel* visibleLinesText() const { return m_linesLabel; }
    QToolButton* fewerLinesButton() const { return m_fewerLines; }
    QToolButton* moreLinesButton() const { return m_moreLines; }
    QPushButton* resetSizeButton() const { return m_reset; }
    QComboBox* countdownPicker() const { return m_countdown; }
    QComboBox* screenPicker() const { return m_screen; }
    QComboBox* modePicker() const { return m_mode; }
    QAbstractButton* saveBatterySwitch() const { return m_saveBattery; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Writes `value` under `key` when it differs from what is stored (`absent` when nothing
    // is); a change of a value the prompter's style depends on is pushed to it.
    void store(const QString& key, const QVariant& value, const QVariant& absent, bool pushesStyle);
    void stepLines(int step);
    // The line count in the label and the stepper's limits.
    void showLines(double lines);
    void listScreens();
    void showMode();

    SettingsEnvironment m_environment;
    QSlider* m_fontSlider;
    QLabel* m_fontLabel;
    QLabel* m_linesLabel;
    QToolButton* m_fewerLines;
    QToolButton* m_moreLines;
    QPushButton* m_reset;
    QComboBox* m_countdown;
    QComboBox* m_screen;
    QComboBox* m_mode;
    QAbstractButton* m_saveBattery;
    std::unique_ptr<ScreenInfo::Observation> m_screenChanges;
    bool m_refreshing = false;
};
