#pragma once

#include "ProcessStarter.h"

#include <QDBusConnection>
#include <QStringList>

#include <functional>
#include <memory>

// Shows files in the desktop's file manager, selected together: ShowItems of the file
// manager interface (org.freedesktop.FileManager1) on `bus`. When no file manager answers
// there, the folder of the first file is opened with xdg-open through `starter` instead. The
// answer comes back later: `done` (may be empty) is called on this thread with true when the
// file manager took the files, false when the folder was opened instead. Nothing for no files.
void revealFiles(const QStringList& files, std::shared_ptr<ProcessStarter> starter,
                 const QDBusConnection& bus = QDBusConnection::sessionBus(), std::function<void(bool)> done = {});
