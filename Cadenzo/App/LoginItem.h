#pragma once

#include "Platform/LoginItemService.h"

#include <QString>

#include <functional>

// Keeps the desktop's login registration of Cadenzo in line with the preference
// "general.openAtLogin" and writes what it did to the tracking log. Programs run from a build
// tree never touch the registration: an entry they wrote would start the build folder's program
// at every login.
namespace LoginItem {

// Receives one line for the tracking log.
using LogLine = std::function<void(const QString&)>;

// The preference; absent, or holding something other than a Boolean, counts as on.
bool isEnabled();

// False when `programPath` lies inside a CMake build tree (a folder holding CMakeCache.txt is
// it or one of its parents, AppPaths::isInBuildTree()): a development build. True otherwise.
bool isInstalledBuild(const QString& programPath);
// The same for the running program.
bool isInstalledBuild();

// Stores the preference, then registers or unregisters when the registration's status
// disagrees, and logs the outcome.
void setEnabled(bool on, LoginItemService& service, const LogLine& log);
// The same with the desktop's registration of `programPath` when that is an installed copy;
// from a build tree it only stores the preference, which an installed copy then follows.
void setEnabled(bool on, const LogLine& log, const QString& programPath);
// The same for the running program (what the settings switch calls).
void setEnabled(bool on, const LogLine& log);

// At launch: under tests, or from a build tree, nothing; otherwise setEnabled(isEnabled()).
void syncAtLaunch(LoginItemService& service, const LogLine& log, const QString& programPath);
void syncAtLaunch(LoginItemService& service, const LogLine& log);
void syncAtLaunch(const LogLine& log);

}  // namespace LoginItem
