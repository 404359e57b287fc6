#pragma once

// Where the bridge socket lives, shared by the relay (plain C++, no Qt) and the application's
// bridge server, so both ends always name the same file.
//
// The folder is $XDG_RUNTIME_DIR/Cadenzo when the runtime folder exists, else
// $XDG_DATA_HOME/Cadenzo (default ~/.local/share/Cadenzo) — the same rule as
// AppPaths::runtimeFolder() on the Qt side. Environment values that are not absolute paths are
// ignored, as the XDG base directory rules ask.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace BridgeSocketPath {

// The largest browser message the relay passes on (and so the longest line the application's
// server must take): native messaging's limit for what an extension sends, less one byte.
inline constexpr std::size_t kLargestMessageBytes = 0x3FFFFF;  // 4,194,303

inline constexpr const char* kFolderName = "Cadenzo";
inline constexpr const char* kFileName = "bridge.sock";

// A path with repeated and trailing slashes, "." and ".." taken out (lexically, like
// QDir::cleanPath for absolute paths).
inline std::string cleanPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? std::string("/") : result;
}

inline std::string environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return cleanPath(value);
}

inline std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return cleanPath(home != nullptr && home[0] != '\0' ? home : "/");
}

inline std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The folder that holds the socket, read from the environment at the time of the call.
inline std::string folder() {
    const std::string runtime = environmentPath("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return join(runtime, kFolderName);
    std::string data = environmentPath("XDG_DATA_HOME");
    if (data.empty()) data = join(homeFolder(), ".local/share");
    return join(data, kFolderName);
}

// The socket file's full path.
inline std::string path() { return join(folder(), kFileName); }

// Fills a Unix-domain address for `socketPath`. A path that does not fit the address whole
// (with its terminating zero), or that holds a zero byte, is refused: cutting it short would
// make the socket appear at, or connect to, a different file.
inline bool makeAddress(const std::string& socketPath, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path ||
        socketPath.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size() + 1);
    return true;
}

}  // namespace BridgeSocketPath
