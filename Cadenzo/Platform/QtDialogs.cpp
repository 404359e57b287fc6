#include "Dialogs.h"

#include "GlobalShortcuts.h"
#include "Localization.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {

const QString kLastFolderKey = QStringLiteral("dialogs.lastFolder");

// The file list of the dialog with its dates (and sizes) as left-to-right runs: in a
// right-to-left interface "12/03/2026 10:15" would otherwise come apart at its spaces.
class LeftToRightColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        QVariant value = QIdentityProxyModel::data(index, role);
        // The file system model's columns: name, size, type, date modified.
        if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3) && value.typeId() == QMetaType::QString)
            return isolatedLeftToRight(value.toString());
        return value;
    }
};

class QtDialogs final : public Dialogs {
public:
    bool confirm(QWidget* parent, const Confirmation& confirmation) override {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(confirmation.title);
        box.setInformativeText(confirmation.message);
        QPushButton* confirmButton = box.addButton(confirmation.confirmLabel, QMessageBox::DestructiveRole);
        QPushButton* cancelButton = box.addButton(confirmation.cancelLabel, QMessageBox::RejectRole);
        box.setDefaultButton(cancelButton);
        box.setEscapeButton(cancelButton);
        box.exec();
        return box.clickedButton() == confirmButton;
    }

    void alert(QWidget* parent, const QString& title, const QString& informativeText) override {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(title);
        box.setInformativeText(informativeText);
        box.addButton(QMessageBox::Ok);
        box.exec();
    }

    QStringList openFiles(QWidget* parent, const QString& message, const QStringList& extensions) override {
        QFileDialog dialog(parent);
        prepare(dialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowTitle(message);
        // Every readable type at once first, then each type by name, then any file.
        QStringList filters;
        if (extensions.size() > 1)
            filters.append(filter(Localization::text(QStringLiteral("dialog.filter.supported")), extensions));
        for (const QString& extension : extensions) filters.append(filter(typeName(extension), {extension}));
        filters.append(filter(Localization::text(QStringLiteral("dialog.filter.all")), {}));
        dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted) return {};
        const QStringList files = dialog.selectedFiles();
        remember(dialog, files);
        return files;
    }

    std::optional<QString> saveFile(QWidget* parent, const QString& extension, const QString& proposedName) override {
        QFileDialog dialog(parent);
        prepare(dialog);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({filter(typeName(extension), {extension}),
                               filter(Localization::text(QStringLiteral("dialog.filter.all")), {})});
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        remember(dialog, files);
        return files.first();
    }

private:
    // Qt's own dialog, so its texts follow the interface language, its file list reads right in
    // either direction and its filters match names in any case; it opens in the folder used
    // last, or in the home folder.
    static void prepare(QFileDialog& dialog) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setProxyModel(new LeftToRightColumns(&dialog));
        const QString last = QSettings().value(kLastFolderKey).toString();
        dialog.setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    }

    static void remember(const QFileDialog& dialog, const QStringList& files) {
        const QString folder = files.isEmpty() ? dialog.directory().absolutePath() : QFileInfo(files.first()).absolutePath();
        QSettings().setValue(kLastFolderKey, folder);
    }

    // "Markdown (*.md)"; no extensions: any file. Qt's dialog matches the patterns in any case.
    static QString filter(const QString& name, const QStringList& extensions) {
        QStringList patterns;
        for (const QString& extension : extensions) patterns.append(QStringLiteral("*.") + extension);
        if (patterns.isEmpty()) patterns.append(QStringLiteral("*"));
        return QStringLiteral("%1 (%2)").arg(name, patterns.join(u' '));
    }

    static QString typeName(const QString& extension) {
        const QString key = QStringLiteral("dialog.type.") + extension.toLower();
        const QString name = Localization::text(key);
        return name == key ? Localization::format(QStringLiteral("dialog.type.other %@"), extension.toUpper()) : name;
    }
};

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() { return std::make_unique<QtDialogs>(); }
