#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A label of a symbol before a text, both in one colour (the text colour when none is given),
// vertically centred; the text wraps.
class IconLabel final : public QWidget {
    Q_OBJECT

public:
    IconLabel(const QString& symbol, const QString& text, const QColor& color = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QString symbol() const { return m_symbol; }
    QLabel* textLabel() const { return m_text; }

private:
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_text;
};
