#pragma once

#include <QString>

#include <memory>

// The desktop's registration of Cadenzo as a program that opens when the user logs in.
class LoginItemService {
public:
    // Status numbers: only kEnabled means the program opens at login. kOtherProgram: the
    // registration starts some other program (another copy of Cadenzo, or one left in a build
    // folder) instead.
    static constexpr int kNotRegistered = 0;
    static constexpr int kEnabled = 1;
    static constexpr int kOtherProgram = 2;

    virtual ~LoginItemService() = default;

    virtual int status() = 0;
    // Each returns false with a readable reason in `error` when the desktop refuses.
    virtual bool registerApp(QString* error) = 0;
    virtual bool unregisterApp(QString* error) = 0;
};

// Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/com.quorvandel.cadenzo.desktop
// (~/.config when the variable is unset), that starts `programPath` (an absolute path) at
// login; its TryExec names the program too, so the desktop skips the entry once the program
// is gone (after `make uninstall`). The folder is read at each call. The entry counts as
// enabled while it exists, is neither hidden nor switched off by the desktop's own start-up
// settings, and its Exec and TryExec name `programPath`; one that names another program, or
// has no TryExec, is kOtherProgram.
std::shared_ptr<LoginItemService> makeSystemLoginItemService(const QString& programPath);

// Where the autostart entry lives under the current configuration folder.
QString autostartEntryPath();
