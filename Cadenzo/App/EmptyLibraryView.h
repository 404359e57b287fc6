#pragma once

#include <QWidget>

// The detail area while no script is selected: a large title and a chip with a hint.
class EmptyLibraryView final : public QWidget {
    Q_OBJECT

public:
    explicit EmptyLibraryView(QWidget* parent = nullptr);
};
