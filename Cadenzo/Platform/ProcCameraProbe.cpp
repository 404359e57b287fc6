/*
 * Tells whether a process has a camera open by walking the process file system under a given root.
 * Each entry with an all-digit name is taken as a process, the links in its fd folder are read,
 * and a link to a numbered /dev/video node ends the search with true. Folders that cannot be
 * opened count as holding no camera. Nothing but the root path is kept between calls, so each call
 * scans afresh.
 */
#include "CameraProbe.h"

#include <QFile>

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

bool allDigits(const char* name) {
    // Without this test an empty name would pass, since the loop below would find nothing to
    // reject.
    if (*name == '\0') return false;
    for (const char* c = name; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

// "/dev/video" followed by the device number and nothing else.
bool isVideoDevice(const char* target, ssize_t length) {
    static constexpr char kPrefix[] = "/dev/video";
    constexpr ssize_t kPrefixLength = sizeof(kPrefix) - 1;
    // The prefix has 10 characters, so "/dev/video0" with 11 goes on to the digit test, while a
    // bare "/dev/video" is refused.
    if (length <= kPrefixLength || std::memcmp(target, kPrefix, kPrefixLength) != 0) return false;
    for (ssize_t i = kPrefixLength; i < length; ++i)
        if (!std::isdigit(static_cast<unsigned char>(target[i]))) return false;
    return true;
}

class ProcCameraProbe final : public CameraProbe {
public:
    explicit ProcCameraProbe(const QString& procRoot) : m_root(QFile::encodeName(procRoot).toStdString()) {}

    bool isAnyCameraRunning() override {
        Directory processes(opendir(m_root.c_str()));
        if (!processes) return false;
        while (const dirent* process = readdir(processes.get())) {
            if (!allDigits(process->d_name)) continue;
            if (holdsVideoDevice(m_root + '/' + process->d_name + "/fd")) return true;
        }
        return false;
    }

private:
    // A process that has ended meanwhile, or whose descriptors this user may not read, is
    // passed over.
    static bool holdsVideoDevice(const std::string& fdFolder) {
        Directory descriptors(opendir(fdFolder.c_str()));
        if (!descriptors) return false;
        char target[64];
        while (const dirent* fd = readdir(descriptors.get())) {
            if (!allDigits(fd->d_name)) continue;
            const std::string link = fdFolder + '/' + fd->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof target);
            // readlink() adds no terminating zero and cuts long targets silently. A length of 64
            // fills the buffer and may be a cut path, so it is passed over.
            if (length > 0 && length < static_cast<ssize_t>(sizeof target) && isVideoDevice(target, length))
                return true;
        }
        return false;
    }

    std::string m_root;
};

}  // namespace

std::shared_ptr<CameraProbe> makeSystemCameraProbe(const QString& procRoot) {
    return std::make_shared<ProcCameraProbe>(procRoot);
}
