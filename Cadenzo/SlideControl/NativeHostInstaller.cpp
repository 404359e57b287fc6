/*
 * Finds Chromium-family browsers by their folders on disk and writes or checks the manifest that
 * lets them launch the relay. No state is kept between calls: browsers() looks at the disk each
 * time, install() writes one file per browser it returns, and connectedBrowsers() reads the same
 * files back. Both go through Browser::manifestFile(), so the place written and the place read
 * cannot drift apart.
 */
#include "NativeHostInstaller.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SystemError.h"
#include "Platform/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace NativeHostInstaller {
namespace {

// Plain C strings let the table be constexpr; browserOf() makes the QStrings and the full path
// when asked.
struct BrowserEntry {
    const char* id;
    const char* name;
    const char* folder;  // under the configuration folder
    std::array<const char*, 2> programs;  // the names its packages give it on the PATH
};

// The order of the rows is the order of the returned lists. A folder may have more than one level,
// as Brave's does.
constexpr BrowserEntry kBrowsers[] = {
    {"chrome", "Google Chrome", "google-chrome", {"google-chrome", "google-chrome-stable"}},
    {"edge", "Microsoft Edge", "microsoft-edge", {"microsoft-edge", "microsoft-edge-stable"}},
    {"brave", "Brave", "BraveSoftware/Brave-Browser", {"brave-browser", "brave-browser-stable"}},
    {"chromium", "Chromium", "chromium", {"chromium", "chromium-browser"}},
};

// With a configuration folder of ~/.config, Brave's data folder becomes
// ~/.config/BraveSoftware/Brave-Browser. Whether it exists is left to the callers.
NativeHostInstaller::Browser browserOf(const BrowserEntry& entry) {
    return {QLatin1String(entry.id), QLatin1String(entry.name), AppPaths::configHome() + QLatin1Char('/') + QLatin1String(entry.folder)};
}

constexpr char kHostsFolder[] = "NativeMessagingHosts";

// isFile() is needed beside the permission test because folders usually carry the execute bit too.
// QFileInfo follows symbolic links, so a link to a program passes.
bool isProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString Browser::manifestFile() const {
    return dataFolder + QLatin1Char('/') + QLatin1String(kHostsFolder) + QLatin1Char('/') + QLatin1String(kManifestFileName);
}

QList<Browser> browsers() {
    QList<Browser> found;
    for (const auto& entry : kBrowsers) {
        const Browser browser = browserOf(entry);
        if (QFileInfo::exists(browser.dataFolder)) found.append(browser);
    }
    return found;
}

QList<Browser> unstartedBrowsers() {
    QList<Browser> found;
    for (const auto& entry : kBrowsers) {
        const Browser browser = browserOf(entry);
        if (QFileInfo::exists(browser.dataFolder)) continue;
        // One of the two names is enough. findExecutable() searches the PATH when it is given no
        // folders.
        const bool installed = std::any_of(entry.programs.begin(), entry.programs.end(), [](const char* program) {
            return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
        });
        if (installed) found.append(browser);
    }
    return found;
}

// `relayPath` goes in unchecked, and Chromium on Linux accepts only an absolute path there. The
// slash that ends the extension's origin is part of the format.
QByteArray manifest(const QString& relayPath) {
    const QJsonObject object {
        {QStringLiteral("allowed_origins"),
         QJsonArray {QStringLiteral("chrome-extension://") + QLatin1String(kExtensionID) + QLatin1Char('/')}},
        {QStringLiteral("description"), QString::fromUtf8(kDescription)},
        {QStringLiteral("name"), QLatin1String(kHostName)},
        {QStringLiteral("path"), relayPath},
        {QStringLiteral("type"), QStringLiteral("stdio")},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString relayProgram() { return AppPaths::companionProgram(QLatin1String(kRelayName)); }

InstallResult install() { return install(relayProgram()); }

InstallResult install(const QString& relayPath) {
    // Tested before the first write, so a missing relay leaves existing manifests as they were.
    if (relayPath.isEmpty() || !isProgram(relayPath))
        return {{}, Localization::text(QStringLiteral("bridge.install.relayMissing"))};
    const QByteArray bytes = manifest(relayPath);
    for (const Browser& browser : browsers()) {
        const QString folder = browser.dataFolder + QLatin1Char('/') + QLatin1String(kHostsFolder);
        // mkpath() also succeeds when the folder is already there, so installing again works. It
        // fails, for example, when the data folder is really a file, which browsers() lets
        // through.
        if (!QDir().mkpath(folder))
            return {{}, Localization::format(QStringLiteral("bridge.install.folderFailed %@"), QDir::toNativeSeparators(folder))};
        // A value here means failure; an empty result means the file was written.
        if (const auto failure = AtomicFile::write(browser.manifestFile(), bytes))
            return {{}, Localization::format(QStringLiteral("bridge.install.writeFailed %@ %@"),
                                             QDir::toNativeSeparators(browser.manifestFile()), SystemError::text(failure->code))};
    }
    return {browsers(), {}};
}

QList<Browser> connectedBrowsers() { return connectedBrowsers(relayProgram()); }

QList<Browser> connectedBrowsers(const QString& relayPath) {
    if (relayPath.isEmpty()) return {};
    QList<Browser> connected;
    for (const Browser& browser : browsers()) {
        QFile file(browser.manifestFile());
        // A manifest that is missing or cannot be read just means this browser is not connected.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        // Broken JSON needs no branch of its own: object() is then empty, the value is undefined,
        // and the test below turns it down.
        const QJsonValue path = document.object().value(QStringLiteral("path"));
        // The paths are compared as text, so another spelling of the same file does not match.
        if (document.isObject() && path.isString() && path.toString() == relayPath) connected.append(browser);
    }
    return connected;
}

}  // namespace NativeHostInstaller
