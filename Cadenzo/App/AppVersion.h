#pragma once

#include <QString>

// Cadenzo's version as the About window and the credits show it: the project's version, then
// in brackets git's description of the checkout the program was built from, as
// "0.1.0 (v0.1.0-12-g3f2a9c1)" ("-dirty" at the end for uncommitted changes); a build from a
// source tree without git history gives "0.1.0" alone. Stated in one place, by the build
// (cmake/WriteVersion.cmake).
namespace AppVersion {

QString text();

}  // namespace AppVersion
