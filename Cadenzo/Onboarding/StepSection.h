#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// The layout of the try-it and tips pages: the title, an optional subtitle on a key-cap chip,
// and a card that holds the page's content, padded 16 points, on navy at 0.5 in a rounded
// rectangle of radius 14 behind glass.
class StepSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 14;
    static constexpr int kCardPadding = 16;

    StepSection(const QString& titleKey, const std::optional<QString>& subtitleKey, QWidget* content, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    // The subtitle's text (its parent is the chip), none without a subtitle.
    QLabel* subtitle() const { return m_subtitle; }
    QWidget* card() const { return m_card; }
    QWidget* content() const { return m_content; }

private:
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
    QWidget* m_card;
    QWidget* m_content;
};
