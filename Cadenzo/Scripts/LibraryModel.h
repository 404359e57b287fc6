#pragma once

#include "Script.h"
#include "ScriptImporter.h"
#include "ScriptStore.h"

#include "Platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QThread;
class ScriptSaveQueue;

// The user's scripts while the application runs: the list the library window shows (newest
// first), the selection, the search, and the last store failure. Every change goes through
// here and is written through the store: additions, duplicates, imports, deletions and
// changes from sync at once; edits 0.4 s after the last edit, and no later than 1.5 s after
// the first edit not yet written, so steady typing is written too. Edits and changes from sync
// are written on a thread of the model's own (neither the typing nor a sync of many scripts
// waits for the disk), in order; everything else, the writes at quit included, waits for its
// store call. Main thread only; signals are
// emitted only when a value really changes (an edit in place always changes `scripts`).
class LibraryModel final : public QObject {
    Q_OBJECT

public:
    enum class AliasField { display, spoken };

    static constexpr double kSaveDelaySeconds = 0.4;
    // The longest an edit waits for its write while edits keep coming: short enough that the
    // write itself is on the disk within 2 s of the edit.
    static constexpr double kLongestSaveWaitSeconds = 1.5;
    // Placeholder titles of earlier versions, cleared at start (exact, case-sensitive).
    static const QStringList& legacyUntitledTitles();

    // Loads, sorts (newest first by listedDate(), stable) and cleans the library.
    LibraryModel(std::shared_ptr<ScriptStore> store, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~LibraryModel() override;

    const QList<Script>& scripts() const { return m_scripts; }
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(std::optional<QUuid> selection);
    std::optional<QString> lastError() const { return m_lastError; }
    const QString& searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);

    // The first script whose id is the selection.
    std::optional<Script> selectedScript() const;
    // The scripts that match every term of the search, in library order.
    QList<Script> filteredScripts() const;
    // The date the list goes by for a script of the library: its updatedAt, but a date that lay
    // in the future when the library took the script in (written by a computer whose clock runs
    // ahead) counts as that moment. The stored date stays as it is.
    QDateTime listedDate(const Script& script) const;
    // The scripts listed as of when they came rather than by their dates, with that moment.
    QHash<QUuid, QDateTime> arrivals() const;
    // Lists each script named as of the moment given (when it came, before this launch) while
    // its date lies after that moment, and sorts the list again.
    void restoreArrivals(const QHash<QUuid, QDateTime>& arrivals);

    void add(const Script& script);
    // Applies `change` to the script in place, stamps it, tells onChange, moves it first and
    // schedules its save. An unknown id changes nothing.
    void update(const QUuid& id, const std::function<void(Script&)>& change);
    void update(const QUuid& id, const QString& title, const QString& body);
    // Sets the body and re-detects the direction, the old one as fallback.
    void updateBody(const QUuid& id, const QString& body);
    // An index outside the alias list is ignored.
    void removeAlias(int index, const QUuid& id);
    void addAlias(const QUuid& id);
    // An index outside the alias list changes no alias, but the script is still stamped,
    // moved and saved.
    void setAlias(AliasField field, int index, const QString& text, const QUuid& id);
    void deleteScript(const QUuid& id);
    std::optional<Script> duplicate(const QUuid& id);
    // Writes every script now, the pending edits included, and returns once all of it is
    // written; used when the application quits.
    void saveAll();
    // Waits until the edits handed to the writing thread are written, and takes up their
    // failures into lastError.
    void waitForSaves();
    // Changes that arrive from sync; no hook is called for them. Sync has decided that the copy
    // is the newer one (by the server's change tags, or by its conflict rule), so it replaces
    // the script of that id whatever the two dates say: the computers' clocks may differ. The
    // same copy again changes nothing. A script not in the library is added; the list is sorted
    // again, the script selected when nothing is, and written in order with the edits, without
    // waiting for the disk (a failure becomes lastError).
    void applyRemote(const Script& script);
    // Deletes the script's file (a failure is ignored) and removes it from the list; nothing
    // when the library has no such script.
    void applyRemoteDeletion(const QUuid& id);
    // Imports each file as a new script; returns one "name: description" line per failure,
    // running out of memory while reading a file included.
    QStringList importFiles(const QStringList& filePaths);
    // Imports like importFiles(), but reads the files on a thread of the model's own, so the
    // caller's event loop keeps turning however long a file takes. Each script is added on the
    // model's thread as soon as its file is read; importFinished() then brings the failures of
    // the call. Calls are read one after another, in order. A model destroyed meanwhile asks
    // its reading thread to stop (QThread::requestInterruption), waits for the file it is at,
    // reads no further file of any call and adds nothing more.
    void importFilesInBackground(const QStringList& filePaths);

    static QStringList searchTerms(const QString& query);
    static QString stripHebrewPoints(const QString& text);
    // Case-, diacritic- and width-insensitive folding without a locale.
    static QString fold(const QString& text);

    // Reads one file for an import; ScriptImporter::import when unset. Called on the reading
    // thread by importFilesInBackground(), which takes a copy.
    using Importer = std::function<ScriptImporter::Imported(const QString& filePath)>;
    Importer importer;

    // Told the id of a script added or changed locally / deleted locally.
    std::function<void(const QUuid&)> onChange;
    std::function<void(const QUuid&)> onDelete;

signals:
    // Every file of one importFilesInBackground() call is read: the failures, as importFiles()
    // returns them.
    void importFinished(const QStringList& failures);
    void scriptsChanged();
    void selectionChanged();
    void lastErrorChanged();
    void searchQueryChanged();

private:
    // What reading one file gave: the new script's parts, or what the reading threw.
    using ImportOutcome = std::variant<ScriptImporter::Imported, std::exception_ptr>;
    static ImportOutcome readForImport(const Importer& read, const QString& filePath);
    // Adds the imported script, or appends the failure line.
    void takeImport(const QString& filePath, const ImportOutcome& outcome, QStringList& failures);

    void setLastError(const QString& description);
    void insertNew(const Script& script);
    void saveNow(const Script& script);
    void schedulePendingSave();
    void writePending();
    void takeUpSaveFailures();
    qsizetype indexOf(const QUuid& id) const;
    // Notes when a script whose date lies in the future was taken in, for listedDate().
    void takeIn(const Script& script);
    void sortNewestFirst();
    void selectFirstIfSelected(const QUuid& id);

    std::shared_ptr<ScriptStore> m_store;
    std::shared_ptr<Clock> m_clock;
    QList<Script> m_scripts;
    std::optional<QUuid> m_selection;
    std::optional<QString> m_lastError;
    QString m_searchQuery;
    // The scripts taken in with a date in the future, and when.
    QHash<QUuid, QDateTime> m_takenInAhead;
    // Every script edited since the last write; all of them are written when the timer
    // fires, so an edit of one script never cancels the write of another.
    QSet<QUuid> m_pendingIds;
    std::optional<double> m_pendingSince;  // clock time of the first edit not yet handed over
    std::unique_ptr<Clock::Timer> m_pendingSave;
    // Reads the files of importFilesInBackground(), one call after another, on a thread of its
    // own, started at the first call.
    std::unique_ptr<QThread> m_importThread;
    std::unique_ptr<QObject> m_importReader;  // lives on that thread
    // Last, so it is gone first: its destructor finishes the writes it was handed.
    std::unique_ptr<ScriptSaveQueue> m_saver;
};
