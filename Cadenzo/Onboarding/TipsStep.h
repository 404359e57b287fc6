#pragma once

#include <QWidget>

class QLayout;

// The tips page's content: two illustrated tips, one on the keyboard shortcuts and one on
// resizing the prompter, and a closing line about the settings. Any key combination a tip
// mentions is part of its text. No state.
class TipsStep final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconColumn = 30;
    static constexpr double kIconSize = 20;

    explicit TipsStep(QWidget* parent = nullptr);

    // One tip: the symbol in a column 30 points wide, beside the title over the body (which
    // wraps onto as many lines as it needs).
    static QLayout* tipRow(const QString& systemImage, const QString& titleKey, const QString& bodyKey, QWidget* parent);
};
