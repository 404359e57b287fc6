/*
 * Stands in for the view side of the prompter: measurements come from fields the test fills in,
 * and each request is kept as a counter, a latest value or a list. Nothing is drawn or timed, so a
 * toast or an open state stays recorded until another call changes it.
 */
#pragma once

#include "Prompter/PrompterStage.h"

#include <QStringList>

// A stage without windows: records what the controller asks of the view, panels and toast.
class FakePrompterStage final : public PrompterStage {
public:
    struct Toast {
        QString message;
        PrompterMode mode;
        double seconds;
    };

    // What the test sets.
    int estimatedChars = 34;
    double realTextWidth = 0;                 // 0: not laid out yet
    // Must not be zero, as charactersPerLine() divides by it.
    double pointsPerCharacter = 10;
    std::optional<double> revealSeconds;

    // What the controller did.
    PrompterEngine* engine = nullptr;
    int styleApplied = 0;
    int reloads = 0;
    bool underlineVisible = false;
    std::optional<std::pair<int, int>> underline;
    std::optional<QString> deckBadge;
    int slideFades = 0;
    LevelSource* levelSource = nullptr;
    int wakes = 0;
    // Empty until the first setOpen(), which tells "never asked" apart from "asked to close".
    std::optional<bool> open;
    QList<PrompterMode> presents;
    int orderOuts = 0;
    int floatingAtTop = 0;
    QList<Toast> toasts;
    int toastHides = 0;

    void attach(PrompterEngine& attached) override { engine = &attached; }
    void applyStyleSettings() override { ++styleApplied; }
    int estimatedCharactersPerLine(PrompterMode) override { return estimatedChars; }
    // Truncates to whole characters: at 10 points each, a width of 255 gives 25.
    int charactersPerLine(double width) override { return int(width / pointsPerCharacter); }
    double textWidth() override { return realTextWidth; }
    void reloadLines() override { ++reloads; }
    void setUnderlineVisible(bool visible) override { underlineVisible = visible; }
    void moveUnderline(int line, int word) override {
        underline = std::pair{line, word};
        // Moving the underline also shows it, while setUnderlineVisible(false) hides it and keeps
        // the last position.
        underlineVisible = true;
    }
    void setDeckBadge(const std::optional<QString>& badge) override { deckBadge = badge; }
    void fadeTextForSlide() override { ++slideFades; }
    void setLevelSource(LevelSource* source) override { levelSource = source; }
    void wakeDisplayLink() override { ++wakes; }
    std::optional<double> revealDuration() override { return revealSeconds; }
    void setOpen(bool isOpen) override { open = isOpen; }
    Placement present(PrompterMode mode) override {
        presents.append(mode);
        // The same placement is returned whichever mode is asked for; the mode is just recorded.
        return {QStringLiteral("Built-in Display"), QRectF(100, 800, 520, 140), true};
    }
    void orderOutPanels() override { ++orderOuts; }
    void placeFloatingAtTop() override { ++floatingAtTop; }
    void showToast(const QString& message, PrompterMode mode, double seconds) override {
        toasts.append({message, mode, seconds});
    }
    void hideToast() override { ++toastHides; }

    QStringList toastTexts() const {
        QStringList texts;
        // Lists every toast shown so far in order, including those since hidden, because
        // hideToast() removes nothing.
        for (const auto& toast : toasts) texts.append(toast.message);
        return texts;
    }
};
