#pragma once

#include <QString>

// Where Cadenzo keeps its files on Linux, after the XDG base directories. Every folder is
// read from the environment at the time of the call, so tests point them at a temporary
// folder by setting XDG_DATA_HOME, XDG_STATE_HOME or XDG_RUNTIME_DIR. Also where the programs
// installed with it are.
namespace AppPaths {

// Cadenzo's name on the desktop: its desktop entry is "<id>.desktop", its icon in the icon
// theme and its autostart entry carry the same name.
inline constexpr char kDesktopID[] = "com.quorvandel.cadenzo";

// $XDG_DATA_HOME/Cadenzo (default ~/.local/share/Cadenzo): scripts, models, projects, sync.
QString applicationDataFolder();

// $XDG_STATE_HOME/Cadenzo (default ~/.local/state/Cadenzo): the diagnostic logs.
QString logFolder();

// A private per-user folder for sockets: $XDG_RUNTIME_DIR/Cadenzo when the runtime folder
// exists, else the application-data folder.
QString runtimeFolder();

// $XDG_CONFIG_HOME (default ~/.config), without a Cadenzo suffix: browsers' and the
// desktop's own configuration lives there.
QString configHome();

// Creates `path` (and its parents) with owner-only permissions when it does not exist.
bool ensureFolder(const QString& path);

// ensureFolder() for a folder of ours (scripts, sockets, logs): `path` itself is made
// owner-only (group and others lose every permission) also when it already existed, and so
// is each folder between it and the one of ours above that holds it (the application-data,
// log or runtime folder). Folders that are not ours, such as ~/.local/share, are left alone.
bool ensurePrivateFolder(const QString& path);

// A program installed with Cadenzo (the speech helper, the browser relay): `name` in
// libexec/cadenzo under the prefix the running program was installed to (its bin folder's
// parent), else `name` beside the running program. Empty when neither is an executable file
// or no application object exists yet.
QString companionProgram(const QString& name);

// True when `programPath` lies inside a CMake build tree: it, or a folder above it, holds
// CMakeCache.txt. Such a program is a developer's build, never an installed copy.
bool isInBuildTree(const QString& programPath);
// The same for the running program.
bool runsFromBuildTree();

}  // namespace AppPaths
