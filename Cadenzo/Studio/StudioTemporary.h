#pragma once

#include <QString>

// A temporary file of the studio's exports and captions: the sound files "cadenzo-<UUID>.caf"
// and "captions-<UUID>.caf" in the user's temporary folder, and the hidden film
// ".cadenzo-<UUID>.mp4" that an export writes beside its destination. The file is made new
// (never one that was there before), owner-only, and held under a lock while the object lives;
// the object removes it when it goes, unless it was put in place (release()). A file outside
// the temporary folder is also noted in the application's data folder while it exists.
//
// A process killed meanwhile leaves its temporaries behind: removeLeftovers(), at the next
// start, removes those of our names that no running process holds, and nothing else.
class StudioTemporary {
public:
    enum class Kind { exportSound, captionSound, film };

    // A new temporary of `kind`, in the temporary folder or, for a film, in `folder`. When it
    // cannot be made, path() is empty and error() gives the errno.
    explicit StudioTemporary(Kind kind, const QString& folder = QString());
    ~StudioTemporary();
    StudioTemporary(const StudioTemporary&) = delete;
    StudioTemporary& operator=(const StudioTemporary&) = delete;

    QString path() const { return m_path; }
    int error() const { return m_error; }

    // The file was renamed into place: it is no longer a temporary, and stays.
    void release();

    // Removes what killed exports and caption runs left: the temporary folder's files of our
    // two sound names and the hidden films that were noted, when no running process holds
    // them. Returns how many files went.
    static int removeLeftovers();

private:
    void forget();

    QString m_path;
    QString m_note;  // the note of a temporary outside the temporary folder
    int m_fd = -1;   // holds the lock
    int m_error = 0;
};
