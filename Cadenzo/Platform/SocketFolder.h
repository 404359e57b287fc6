#pragma once

#include "FileDescriptor.h"

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// The folder that holds Cadenzo's local sockets (the one-copy guard's and the browser bridge's,
// in AppPaths::runtimeFolder()) and the listening sockets made in it. The folder is used whole or
// not at all: it must be the user's own, private, and shallow enough for the longest socket name
// of ours, so that at any depth either every socket listens or none does. Every reason given is
// English text for the log, whatever the interface language.
namespace SocketFolder {

// The longest name of a socket of ours in the folder; the bridge's "bridge.sock" is shorter.
inline constexpr char kLongestSocketName[] = "instance.sock";

// Readies `folder` for sockets and tells why it cannot hold them; empty when it can. In this
// order: a folder too deep for a socket named kLongestSocketName is refused before anything is
// made; a missing folder is made owner-only; a folder of the user's own loses every group and
// other permission; then it must be a folder that the user owns and nobody else may enter.
// Another user's folder is neither changed nor used.
QString prepare(const QString& folder);

// The rules prepare() applies, on their own. Why a socket named kLongestSocketName would not fit
// in `folder`; empty when it fits.
QString depthFault(const QString& folder);
// Why a folder whose status (after the attempt to make it private) is `info` is no socket folder
// for `user`; empty when it is one.
QString accessFault(const QString& folder, const struct stat& info, uid_t user);

// Why `path` cannot name a local socket (more bytes than a socket address holds, or a zero
// byte); empty when it can.
QString addressFault(const QString& path);

// A listening stream socket at `path`, owner-only (0600) from the moment it exists, with
// close-on-exec set. A file left at the path is replaced: the caller is the only one that makes
// this socket (it holds the lock of its folder's sockets). On failure an invalid descriptor, and
// `fault` tells why.
FileDescriptor listen(const QString& path, int backlog, QString& fault);

}  // namespace SocketFolder
