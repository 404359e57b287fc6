#pragma once

#include "Audio/VoiceFrame.h"
#include "ReadingPredictor.h"
#include "Scripts/FormattedLine.h"

#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <limits>
#include <optional>

// The prompter's scroll model. It holds the laid-out lines, the reading position in lines and
// the position that eases towards it, the run state, the start countdown, the speed and the
// voice-following state, and advances all of this once per display frame. It scrolls at a fixed
// speed, only while speech is heard (`followsVoice`), or following the word the reading predictor
// expects (`tracksWords`; at half voice speed, or fixed speed, while the tracker is lost).
//
// Positions are lines: the whole part is the line at the reading mark, the fraction how far the
// text has moved on towards the next. Time comes in as frame intervals; the engine's own clock is
// the sum of the clamped intervals outside a countdown. Main thread only. Observable properties
// signal only when their value really changes.
class PrompterEngine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<FormattedLine> lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setRunning NOTIFY isRunningChanged)
    Q_PROPERTY(int speedIndex READ speedIndex WRITE setSpeedIndex NOTIFY speedIndexChanged)
    Q_PROPERTY(QList<int> cueStarts READ cueStarts WRITE setCueStarts NOTIFY cueStartsChanged)
    Q_PROPERTY(bool followsVoice READ followsVoice WRITE setFollowsVoice NOTIFY followsVoiceChanged)
    Q_PROPERTY(bool adaptiveSpeed READ adaptiveSpeed WRITE setAdaptiveSpeed NOTIFY adaptiveSpeedChanged)
    Q_PROPERTY(bool tracksWords READ tracksWords WRITE setTracksWords NOTIFY tracksWordsChanged)
    Q_PROPERTY(bool trackingLost READ trackingLost WRITE setTrackingLost NOTIFY trackingLostChanged)
    Q_PROPERTY(QList<double> wordPlaces READ wordPlaces WRITE setWordPlaces NOTIFY wordPlacesChanged)
    Q_PROPERTY(double currentSpeed READ currentSpeed WRITE setCurrentSpeed NOTIFY currentSpeedChanged)
    Q_PROPERTY(bool isHearingSpeech READ isHearingSpeech WRITE setHearingSpeech NOTIFY isHearingSpeechChanged)
    Q_PROPERTY(double paceFactor READ paceFactor WRITE setPaceFactor NOTIFY paceFactorChanged)
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // The nine scroll speeds, lines per second.
    static constexpr std::array<double, 9> speedSteps{0.12, 0.18, 0.25, 0.33, 0.42, 0.52, 0.65, 0.80, 1.00};
    static constexpr int kDefaultSpeedIndex = 3;
    static constexpr double kMaxFrameInterval = 0.1;

    explicit PrompterEngine(QObject* parent = nullptr);

    // --- observable state ---
    const QList<FormattedLine>& lines() const { return m_lines; }
    double offset() const { return m_offset; }
    bool isRunning() const { return m_isRunning; }
    int speedIndex() const { return m_speedIndex; }
    const QList<int>& cueStarts() const { return m_cueStarts; }
    // The reading position before the first of a series of jumps, to return to.
    std::optional<double> returnOffset() const { return m_returnOffset; }
    // Seconds left before scrolling starts.
    std::optional<double> countdown() const { return m_countdown; }
    bool followsVoice() const { return m_followsVoice; }
    bool adaptiveSpeed() const { return m_adaptiveSpeed; }
    bool tracksWords() const { return m_tracksWords; }
    bool trackingLost() const { return m_trackingLost; }
    // For every script word in reading order: its line plus k / n for the k-th of n words there.
    const QList<double>& wordPlaces() const { return m_wordPlaces; }
    double currentSpeed() const { return m_currentSpeed; }
    bool isHearingSpeech() const { return m_isHearingSpeech; }
    // The presenter's pace relative to their usual pace, 0.65…1.5.
    double paceFactor() const { return m_paceFactor; }
    // The position that `offset` eases towards.
    double target() const { return m_target; }

    void setLines(const QList<FormattedLine>& lines);
    void setOffset(double offset);
    void setRunning(bool running);
    void setSpeedIndex(int index);
    void setCueStarts(const QList<int>& starts);
    void setReturnOffset(std::optional<double> offset);
    void setCountdown(std::optional<double> seconds);
    void setFollowsVoice(bool on);
    void setAdaptiveSpeed(bool on);
    void setTracksWords(bool on);
    void setTrackingLost(bool lost);
    void setWordPlaces(const QList<double>& places);
    void setCurrentSpeed(double speed);
    void setHearingSpeech(bool hearing);
    void setPaceFactor(double factor);
    void setTarget(double target);

    // --- plain state ---
    ReadingPredictor predictor;
    double shownWord = -1;  // the word shown as being read (whole numbers; −1 = none)
    double wordsHeardAt = -std::numeric_limits<double>::infinity();  // clock of the last recognised words
    double clock = 0;
    double usualRate = 0;   // running mean of the syllable rate; 0 = no sample yet
    std::optional<int> lastCue;

    // Installed by the owners; each is optional.
    std::function<void()> onActivity;                  // something needs display frames
    std::function<void(int)> onShownWord;              // the whole shown word changed
    std::function<void(std::optional<int>)> onCueChange;  // the cue now being read, or none
    std::function<void(int)> onManualMove;             // the line after a manual move

    // --- commands ---
    // New text: lines and cue start lines; back to the top, stopped, predictor reset.
    void load(const QList<FormattedLine>& lines, const QList<int>& cueStarts);
    // The same text rewrapped: keeps the run state, puts the reading position at `line`.
    void reload(const QList<FormattedLine>& lines, const QList<int>& cueStarts, int line);
    void play();
    void pause();
    // Starts after `seconds` (whole); under 1 second starts at once.
    void start(int seconds);
    void faster();
    void slower();
    void step(int lines);
    void jump(int line);
    void goToCue(int index);
    void moveTo(int line);
    void returnFromJump();
    void nudge(double lines);
    void scroll(double lines);
    // A word matched by the word tracker.
    void wordHeard(int index);
    // After a manual move: continue predicting from `word`.
    void reanchor(int word);
    // While tracking, puts the text at the confirmed word at once.
    void snapToConfirmedWord();
    void setShownWord(double word, bool force);

    // --- per frame ---
    void updateVoiceActivity(const VoiceFrame& frame, double dt);
    void tick(double dt);
    void updateCue();

    // --- queries ---
    bool isAtEnd() const;
    bool needsFrames() const;
    // The line position of a (fractional) word position; 0 without word places.
    double linePosition(double word) const;

signals:
    void linesChanged();
    void offsetChanged(double offset);
    void isRunningChanged(bool running);
    void speedIndexChanged(int index);
    void cueStartsChanged();
    void returnOffsetChanged();
    void countdownChanged();
    void followsVoiceChanged(bool on);
    void adaptiveSpeedChanged(bool on);
    void tracksWordsChanged(bool on);
    void trackingLostChanged(bool lost);
    void wordPlacesChanged();
    void currentSpeedChanged(double speed);
    void isHearingSpeechChanged(bool hearing);
    void paceFactorChanged(double factor);
    void targetChanged(double target);

private:
    double clampToLines(double line) const;
    bool wordTrackingActive() const { return m_tracksWords && !m_trackingLost; }
    void ease(double k);
    void activity() const;
    void manualMove(int line) const;

    QList<FormattedLine> m_lines;
    double m_offset = 0;
    bool m_isRunning = false;
    int m_speedIndex = kDefaultSpeedIndex;
    QList<int> m_cueStarts;
    std::optional<double> m_returnOffset;
    std::optional<double> m_countdown;
    bool m_followsVoice = false;
    bool m_adaptiveSpeed = true;
    bool m_tracksWords = false;
    bool m_trackingLost = false;
    QList<double> m_wordPlaces;
    double m_currentSpeed = 0;
    bool m_isHearingSpeech = false;
    double m_paceFactor = 1.0;
    double m_target = 0;
};
