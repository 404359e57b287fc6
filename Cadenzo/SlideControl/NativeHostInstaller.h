#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Registers the relay program CadenzoBridge as the native-messaging host of Cadenzo's browser
// extension: a host manifest in the NativeMessagingHosts folder of every Chromium-family
// browser found in the user's configuration folder ($XDG_CONFIG_HOME, default ~/.config). The
// application never starts the relay; the browser does, when the extension opens its port.
namespace NativeHostInstaller {

inline constexpr char kHostName[] = "com.quorvandel.cadenzo";
inline constexpr char kManifestFileName[] = "com.quorvandel.cadenzo.json";
inline constexpr char kDescription[] = "Cadenzo: Google Slides \u2192 notch teleprompter (local only)";
// The identifier of Cadenzo's browser extension (from the public key in its manifest).
inline constexpr char kExtensionID[] = "jokkbhofmbnflbpfkkoogmklfmohccfj";
inline constexpr char kRelayName[] = "CadenzoBridge";

struct Browser {
    QString id;          // a short key: "chrome", "edge", "brave", "chromium"
    QString name;        // the display name
    QString dataFolder;  // the browser's user-data folder

    // The host manifest's file in this browser.
    QString manifestFile() const;

    friend bool operator==(const Browser&, const Browser&) = default;
};

// The supported browsers whose user-data folder exists (as a folder or a file), in the order
// Google Chrome, Microsoft Edge, Brave, Chromium. Looked up afresh on every call.
QList<Browser> browsers();

// The supported browsers installed (one of their programs is on the PATH) but never started:
// they have no user-data folder yet, so there is nowhere to register the relay. Same order.
QList<Browser> unstartedBrowsers();

// The manifest naming `relayPath`: pretty-printed, keys sorted, slashes not escaped.
QByteArray manifest(const QString& relayPath);

// The installed relay: libexec/cadenzo/CadenzoBridge under the application's prefix, else
// CadenzoBridge beside the application's program (AppPaths::companionProgram()). Empty when
// there is none.
QString relayProgram();

struct InstallResult {
    QList<Browser> browsers;  // after a success: the installed browsers
    QString error;            // empty after a success; else what failed, for the user

    bool succeeded() const { return error.isEmpty(); }
};

// Writes the manifest for relayProgram() into every browser of browsers(), atomically,
// replacing older ones. Stops at the first failure; manifests written before it stay. No
// browser installed is no failure: nothing is written and the list is empty.
InstallResult install();
InstallResult install(const QString& relayPath);

// The browsers whose manifest names the current relay (a manifest of a copy of the
// application elsewhere does not count). Empty when there is no relay. Never fails.
QList<Browser> connectedBrowsers();
QList<Browser> connectedBrowsers(const QString& relayPath);

}  // namespace NativeHostInstaller
