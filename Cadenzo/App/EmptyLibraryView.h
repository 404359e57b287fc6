#pragma once

#include <QWidget>

class KeyCapChip;

// The detail area while no script is selected: a large title and a chip with a hint.
class EmptyLibraryView final : public QWidget {
    Q_OBJECT

public:
    explicit EmptyLibraryView(QWidget* parent = nullptr);
};

// A message of the library window (nothing selected, no search results): the text in the paper
// colour on the shared key-cap chip.
KeyCapChip* libraryMessageChip(const QString& text, QWidget* parent);
