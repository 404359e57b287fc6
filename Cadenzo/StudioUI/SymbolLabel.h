#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// A row of an optional symbol and a text, vertically centred, 6 pt apart, in one font and
// colour. The text is shown as given (callers look their keys up first).
class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kSpacing = 6;

    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString text() const;
    void setText(const QString& text);
    QLabel* textLabel() const { return m_text; }

private:
    QString m_symbol;
    QLabel* m_text;
};
