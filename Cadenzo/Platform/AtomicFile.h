#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Replacing a file's whole content so that a crash, a full disk or a file-size limit leaves
// either the old file or the complete new one, and a failed write is always reported.
//
// The bytes go to a new temporary file beside the target, named "<file name>.XXXXXX" (six
// letters or digits). Every write is checked, the data is flushed to the disk (fdatasync) and
// the file closed with its result checked; only then is the temporary renamed over the target
// and the folder synced. On any failure the temporary is removed and the target keeps what it
// held before. A target that is a symbolic link is written through the link, as editors do.
namespace AtomicFile {

enum class Access {
    keep,       // an existing file keeps its mode; a new one gets 0666 less the umask
    ownerOnly,  // 0600, whatever the file had
};

struct Failure {
    int code = 0;  // the system's error number (errno)
    QString path;  // the file that was to be written
    // "Could not write <path>: <the system's message>" in the interface language.
    QString description() const;
};

// Writes `bytes` to `path` atomically; none on success, else what went wrong. Safe to call
// from any thread.
[[nodiscard]] std::optional<Failure> write(const QString& path, QByteArrayView bytes, Access access = Access::keep);

// For tests that stop the program at a chosen write, as a crash or a power cut does: asked
// before every write with the target's path, from the writing thread. A write it turns down
// leaves the file as it was and is reported made all the same, as a stopped program learns
// nothing more. None (the default): every write is made. Safe to set from any thread.
void setTestWriteGate(std::function<bool(const QString& path)> gate);

// For a temporary left behind by a write that never finished (the program was killed between
// creating it and renaming it): the name of the file it stood for, "<file name>" for
// "<file name>.XXXXXX"; none for any other name.
std::optional<QString> temporaryTarget(const QString& fileName);

}  // namespace AtomicFile
