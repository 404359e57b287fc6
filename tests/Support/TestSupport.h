#pragma once

#include <QString>

#include <functional>

// What every test program shares. The test main gives each process its own temporary home:
// XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR point into it and
// the user defaults are an INI file there, so no test touches the real user's files or sees
// another test process's temporary files.
namespace TestSupport {

// The temporary folder of this test process (removed when the process ends): under TMPDIR,
// or under /tmp where TMPDIR is deeper, so the sockets tests make inside it fit.
QString processFolder();
// A fresh, empty folder under processFolder() for one test.
QString freshFolder(const QString& name);
// The project's source folder, for the few tests that read a file of the project.
QString sourceFolder();
// Removes every user-default key.
void clearSettings();
// Runs the event loop until `done` returns true or `timeoutMs` passes; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace TestSupport
