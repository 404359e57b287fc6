/*
 * Shows files in the desktop's file manager through its D-Bus interface, and opens their folder
 * with xdg-open when there is no bus or the call fails. The answer arrives later through `done`,
 * except without a bus, where it comes before the function returns.
 */
#include "FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// A file manager that takes longer than this is taken as none.
constexpr int kAnswerMilliseconds = 3000;

}  // namespace

void revealFiles(const QStringList& files, std::shared_ptr<ProcessStarter> starter, const QDBusConnection& bus,
                 std::function<void(bool)> done) {
    // An empty list ends here without calling `done`.
    if (files.isEmpty()) return;
    // The fallback opens one folder, that of the first file, even when the others lie elsewhere.
    const QString folder = QDir::cleanPath(QFileInfo(files.first()).absolutePath());
    // Captures copies, since it may run after revealFiles() has returned. It reports false even
    // when xdg-open starts, because the files themselves aren't shown.
    const auto openFolder = [starter, folder, done] {
        // The path is one argument, never a command.
        QString error;
        if (starter) starter->startDetached(QStringLiteral("xdg-open"), {folder}, &error);
        if (done) done(false);
    };
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QStringList uris;
    // Encoding turns a space into %20, as a URI requires.
    for (const QString& file : files) uris << QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            openFolder();
        } else if (done) {
            done(true);
        }
    });
}
