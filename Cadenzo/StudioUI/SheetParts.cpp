/*
 * Supplies shared pieces for sheets: a default Done button that accepts the dialog, a bar that
 * holds it, a layout that stacks a PlayerView over that bar, and a coroutine that prepares a film
 * to play. playerLayout() builds on doneBar(), which builds on doneButton(), and passes its
 * optional out pointers down.
 */
#include "SheetParts.h"

#include "PlayerView.h"

#include "Platform/Localization.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace SheetParts {

QPushButton* doneButton(QDialog* sheet, QWidget* parent) {
    auto* button = new QPushButton(Localization::text(QStringLiteral("common.done")), parent);
    button->setDefault(true);
    button->setAutoDefault(true);
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::accept);
    return button;
}

QWidget* doneBar(QDialog* sheet, QPushButton** done, QLabel** message) {
    auto* bar = new QWidget(sheet);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 10, 10, 10);
    if (message) {
        auto* label = new QLabel(bar);
        label->setWordWrap(true);
        // While hidden it takes no room, and the stretch below keeps the button at the end of the
        // bar.
        label->hide();
        layout->addWidget(label, 1);
        *message = label;
    }
    layout->addStretch(1);
    QPushButton* button = doneButton(sheet, bar);
    layout->addWidget(button);
    if (done) *done = button;
    return bar;
}

PlayerView* playerLayout(QDialog* sheet, SegmentPlayer& player, QPushButton** done, QLabel** message) {
    // Becomes the sheet's own layout, so the sheet must not have one yet.
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new PlayerView(player, sheet);
    layout->addWidget(view, 1);
    layout->addWidget(doneBar(sheet, done, message));
    return view;
}

QCoro::Task<> buildFilm(QPointer<QObject> owner, RecordingProject project, ProjectStore store,
                        std::function<void(std::optional<StudioExporter::PreviewItem>)> done) {
    std::optional<StudioExporter::PreviewItem> item;
    try {
        auto making = StudioExporter::previewItem(std::move(project), std::move(store));
        item = co_await making;
    } catch (...) {
        // Nothing to play: the picture stays black.
    }
    // The owner may be destroyed during the await, which clears the QPointer, and done is then not
    // called; a failure arrives as an empty optional.
    if (owner) done(std::move(item));
}

}  // namespace SheetParts
