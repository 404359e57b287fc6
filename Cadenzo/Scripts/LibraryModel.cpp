/*
 * Keeps the list of scripts in memory along with the selection, the search query and the last
 * error, and carries every change to a store through a save queue. A local edit passes through
 * update, which stamps the date, moves the script to the top and leaves the write to a shared
 * timer; additions and deletions are written at once. Scripts from sync keep their own dates and
 * are sorted into place. Imports are read on a separate thread, but their outcomes are taken in on
 * the model's own thread, so the list is changed there alone. Searching folds query and text alike
 * before comparing them.
 */
#include "LibraryModel.h"

#include "ScriptImporter.h"
#include "ScriptSaveQueue.h"
#include "UnicodeText.h"

#include "Platform/Localization.h"

#include <QFileInfo>
#include <QThread>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

// Titles that the constructor clears when it finds them on a loaded script, compared exactly, so a
// title that merely contains one of them is kept.
const QStringList& LibraryModel::legacyUntitledTitles() {
    static const QStringList titles = {QStringLiteral("Untitled script"), QString::fromUtf8("סקריפט ללא שם")};
    return titles;
}

LibraryModel::LibraryModel(std::shared_ptr<ScriptStore> store, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_clock(std::move(clock)), m_importThread(std::make_unique<QThread>()),
      m_importReader(std::make_unique<QObject>()), m_saver(std::make_unique<ScriptSaveQueue>(m_store)) {
    // The reader is an empty object whose only use is its thread: calls queued to it run on the
    // import thread.
    m_importReader->moveToThread(m_importThread.get());
    // Failures on the writing thread reach lastError on the main thread.
    m_saver->onFailure = [this] { QMetaObject::invokeMethod(this, &LibraryModel::takeUpSaveFailures, Qt::QueuedConnection); };
    try {
        // run has finished by the time it returns and passes the store's exception on, so the list
        // may be read right after it. When loading fails, the model starts with an empty list and
        // the error set.
        m_saver->run([this](ScriptStore& store) { m_scripts = store.loadAll(); });
    } catch (const ScriptStoreError& error) {
        m_lastError = error.description();
        return;
    }
    // This has to come before the sort, which reads the arrival times that takeIn records.
    for (const Script& script : std::as_const(m_scripts)) takeIn(script);
    sortNewestFirst();
    for (Script& script : m_scripts) {
        if (!legacyUntitledTitles().contains(script.title)) continue;
        script.title.clear();
        try {
            // Saved with updatedAt untouched, so clearing the title does not count as an edit and
            // the order just sorted still holds.
            m_saver->run([&script](ScriptStore& store) { store.save(script); });
        } catch (const ScriptStoreError&) {
            // The cleared title is written again at the script's next save.
        }
    }
}

LibraryModel::~LibraryModel() {
    // Asked to stop, the reader reads no further file; once it has stopped it posts no more, and
    // what it posted dies with the model.
    m_importThread->requestInterruption();
    m_importThread->quit();
    // Waits for the file being read to finish, since the interruption is looked at only between
    // files. When no import was ever started, there is nothing to wait for.
    m_importThread->wait();
}

void LibraryModel::setSelection(std::optional<QUuid> selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    emit selectionChanged();
}

void LibraryModel::setSearchQuery(const QString& query) {
    if (query == m_searchQuery) return;
    m_searchQuery = query;
    emit searchQueryChanged();
}

void LibraryModel::setLastError(const QString& description) {
    if (m_lastError == description) return;
    m_lastError = description;
    emit lastErrorChanged();
}

// Gives a copy, and nothing when the selected id is not in the list.
std::optional<Script> LibraryModel::selectedScript() const {
    if (!m_selection) return std::nullopt;
    const qsizetype index = indexOf(*m_selection);
    if (index < 0) return std::nullopt;
    return m_scripts[index];
}

qsizetype LibraryModel::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < m_scripts.size(); ++i)
        if (m_scripts[i].id == id) return i;
    return -1;
}

// Records the moment of arrival for a script dated later than the clock: one dated 15:00 that
// comes at 12:00 is held with 12:00. Once its date is no longer ahead the entry goes, as happens
// when update stamps it with the present time.
void LibraryModel::takeIn(const Script& script) {
    const QDateTime now = m_clock->wallNow();
    if (script.updatedAt > now) m_takenInAhead.insert(script.id, now);
    else m_takenInAhead.remove(script.id);
}

// The earlier of the arrival time and the script's own date. Dated 15:00 and taken in at 12:00, a
// script lists as 12:00; without an entry it lists by its own date.
QDateTime LibraryModel::listedDate(const Script& script) const {
    const auto taken = m_takenInAhead.constFind(script.id);
    return taken != m_takenInAhead.cend() && *taken < script.updatedAt ? *taken : script.updatedAt;
}

QHash<QUuid, QDateTime> LibraryModel::arrivals() const {
    QHash<QUuid, QDateTime> arrivals;
    for (const Script& script : m_scripts)
        if (const QDateTime listed = listedDate(script); listed != script.updatedAt) arrivals.insert(script.id, listed);
    return arrivals;
}

// Puts back arrival times that arrivals gave out earlier. Without them, a script still dated ahead
// would count as having come when this model loaded it, and would rise above scripts edited before
// then.
void LibraryModel::restoreArrivals(const QHash<QUuid, QDateTime>& arrivals) {
    bool changed = false;
    for (auto it = arrivals.cbegin(); it != arrivals.cend(); ++it) {
        const qsizetype index = indexOf(it.key());
        // Passed over are scripts no longer listed, times not earlier than the script's own date,
        // which listedDate would ignore, and times already held. If nothing is left, there is no
        // sort and no signal.
        if (index < 0 || it.value() >= m_scripts[index].updatedAt || m_takenInAhead.value(it.key()) == it.value()) continue;
        m_takenInAhead.insert(it.key(), it.value());
        changed = true;
    }
    if (!changed) return;
    sortNewestFirst();
    emit scriptsChanged();
}

void LibraryModel::sortNewestFirst() {
    // A script dated in the future sorts as of when it came, so it does not stay above the
    // scripts edited here since; those that came at one moment go by their own dates.
    std::stable_sort(m_scripts.begin(), m_scripts.end(), [this](const Script& a, const Script& b) {
        const QDateTime listedA = listedDate(a), listedB = listedDate(b);
        // Two scripts both listed at 12:00, with own dates of 15:00 and 14:00, come in that order;
        // if those match too, the stable sort leaves them as they stood.
        return listedA != listedB ? listedA > listedB : a.updatedAt > b.updatedAt;
    });
}

// Waits for the write and reports its failure directly, unlike the queue's save, whose failures
// come back through takeUpSaveFailures.
void LibraryModel::saveNow(const Script& script) {
    try {
        m_saver->run([&script](ScriptStore& store) { store.save(script); });
    } catch (const ScriptStoreError& error) {
        setLastError(error.description());
    }
}

void LibraryModel::takeUpSaveFailures() {
    // When several writes failed, the last description is the one that remains in lastError.
    for (const QString& failure : m_saver->takeFailures()) setLastError(failure);
}

void LibraryModel::waitForSaves() {
    m_saver->wait();
    takeUpSaveFailures();
}

// Puts the script on top whatever its date, without sorting. The list is announced before the
// selection, so whoever hears of the new selection can already find the script. A failed save sets
// lastError, but the script stays in the list and onChange still runs.
void LibraryModel::insertNew(const Script& script) {
    takeIn(script);
    m_scripts.prepend(script);
    emit scriptsChanged();
    setSelection(script.id);
    saveNow(script);
    if (onChange) onChange(script.id);
}

void LibraryModel::add(const Script& script) { insertNew(script); }

void LibraryModel::update(const QUuid& id, const std::function<void(Script&)>& change) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    Script& script = m_scripts[index];
    change(script);
    // Stamped after the change has run, so a date set by the callback does not survive. The
    // reference into the list must not be used once onChange has been called.
    script.updatedAt = m_clock->wallNow();
    takeIn(script);
    if (onChange) onChange(id);
    // onChange may not reorder the list, but look the script up again all the same.
    const qsizetype now = indexOf(id);
    // Covers both a script already on top (0) and one that is gone (-1): neither is moved.
    if (now > 0) m_scripts.move(now, 0);
    emit scriptsChanged();
    m_pendingIds.insert(id);
    schedulePendingSave();
}

void LibraryModel::schedulePendingSave() {
    // Each edit puts the write off by the save delay, but never past the longest wait after
    // the first edit that is not written yet.
    const double now = m_clock->now();
    if (!m_pendingSince) m_pendingSince = now;
    // If the delay were 1 second and the longest wait 5, a first edit at 0 would be due at 1, and
    // an edit at 4.5 would give 0 + 5 - 4.5 = 0.5, so the write still falls at 5. The lower bound
    // of 0 serves a timer that is already late.
    const double delay = std::clamp(*m_pendingSince + kLongestSaveWaitSeconds - now, 0.0, kSaveDelaySeconds);
    m_pendingSave = m_clock->schedule(delay, [this] { writePending(); });
}

void LibraryModel::writePending() {
    m_pendingSave.reset();
    m_pendingSince.reset();
    // One timer serves all edited scripts, so they are written together. Emptying the set and the
    // start time here lets the next edit begin a new wait of its own.
    const QSet<QUuid> ids = std::exchange(m_pendingIds, {});
    // Written from the list as it stands now: a script deleted meanwhile is not written back.
    for (const Script& script : std::as_const(m_scripts))
        if (ids.contains(script.id)) m_saver->save(script);
}

// Leaves the direction as it is; updateBody is the one that detects it anew from the text.
void LibraryModel::update(const QUuid& id, const QString& title, const QString& body) {
    update(id, [&](Script& script) {
        script.title = title;
        script.body = body;
    });
}

void LibraryModel::updateBody(const QUuid& id, const QString& body) {
    update(id, [&](Script& script) {
        script.body = body;
        script.direction = TextDirection::detectDirection(body, script.direction);
    });
}

void LibraryModel::removeAlias(int index, const QUuid& id) {
    const qsizetype at = indexOf(id);
    // Checked before update is called, because update stamps the date, moves the script and
    // schedules a write whatever the callback does.
    if (at < 0 || index < 0 || index >= m_scripts[at].aliases.size()) return;
    update(id, [index](Script& script) { script.aliases.removeAt(index); });
}

void LibraryModel::addAlias(const QUuid& id) {
    update(id, [](Script& script) { script.aliases.append(ScriptAlias{}); });
}

void LibraryModel::setAlias(AliasField field, int index, const QString& text, const QUuid& id) {
    update(id, [&](Script& script) {
        if (index < 0 || index >= script.aliases.size()) return;
        ScriptAlias& alias = script.aliases[index];
        (field == AliasField::display ? alias.display : alias.spoken) = text;
    });
}

// Call this after the script has left the list, or the first script could be the very one being
// removed. An emptied list clears the selection.
void LibraryModel::selectFirstIfSelected(const QUuid& id) {
    if (m_selection != id) return;
    setSelection(m_scripts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_scripts.first().id));
}

// The store goes first: if it refuses, the list, the selection and any pending write stay as they
// were and onDelete is not called.
void LibraryModel::deleteScript(const QUuid& id) {
    try {
        // After the writes queued before it, so no older copy lands over the deletion.
        m_saver->run([&id](ScriptStore& store) { store.deleteScript(id); });
    } catch (const ScriptStoreError& error) {
        setLastError(error.description());
        return;
    }
    m_pendingIds.remove(id);
    m_takenInAhead.remove(id);
    if (m_scripts.removeIf([&](const Script& script) { return script.id == id; }) > 0) emit scriptsChanged();
    selectFirstIfSelected(id);
    if (onDelete) onDelete(id);
}

std::optional<Script> LibraryModel::duplicate(const QUuid& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) return std::nullopt;
    // A copy, not a reference: insertNew puts a new element into the list, which may move the
    // others in memory, and the aliases are still needed after it.
    const Script source = m_scripts[index];
    const QDateTime now = m_clock->wallNow();
    Script copy;
    copy.id = QUuid::createUuid();
    copy.title = Localization::format(QStringLiteral("script.copyTitle %@"), source.title);
    copy.body = source.body;
    copy.direction = source.direction;
    copy.createdAt = now;
    copy.updatedAt = now;
    insertNew(copy);
    // The aliases follow as an ordinary edit, so onChange runs a second time for the copy and a
    // write is scheduled after the immediate one.
    update(copy.id, [&](Script& script) { script.aliases = source.aliases; });
    return copy;
}

// Writes every script, so the pending timer and ids are dropped first as needless. One failed
// write does not keep the rest from being tried, and the wait at the end also brings in failures
// of writes queued earlier.
void LibraryModel::saveAll() {
    m_pendingSave.reset();
    m_pendingSince.reset();
    m_pendingIds.clear();
    for (const Script& script : std::as_const(m_scripts)) saveNow(script);
    waitForSaves();
}

// Takes a script as sync delivers it: its date is kept and onChange is not called. An identical
// script ends here without a signal or a write. Dates are not compared, so the incoming script
// replaces the listed one even if it is older.
void LibraryModel::applyRemote(const Script& script) {
    const qsizetype index = indexOf(script.id);
    if (index >= 0) {
        if (m_scripts[index] == script) return;
        m_scripts[index] = script;
    } else {
        m_scripts.append(script);
    }
    takeIn(script);
    sortNewestFirst();
    emit scriptsChanged();
    if (!m_selection) setSelection(script.id);
    m_saver->save(script);
}

// Unlike deleteScript, this goes on when the store fails and does not call onDelete. An id not in
// the list is dropped before the store is touched.
void LibraryModel::applyRemoteDeletion(const QUuid& id) {
    if (indexOf(id) < 0) return;
    try {
        m_saver->run([&id](ScriptStore& store) { store.deleteScript(id); });
    } catch (const ScriptStoreError&) {
        // The script leaves the list all the same; sync removes the file on its next pass.
    }
    m_pendingIds.remove(id);
    m_takenInAhead.remove(id);
    m_scripts.removeIf([&](const Script& script) { return script.id == id; });
    emit scriptsChanged();
    selectFirstIfSelected(id);
}

// Reads on the calling thread and returns one message for each file that failed. Each import goes
// on top and is selected, so files a, b, c end up as c, b, a with c selected.
QStringList LibraryModel::importFiles(const QStringList& filePaths) {
    QStringList failures;
    const Importer read = importer ? importer : ScriptImporter::import;
    for (const QString& path : filePaths) takeImport(path, readForImport(read, path), failures);
    return failures;
}

void LibraryModel::importFilesInBackground(const QStringList& filePaths) {
    auto failures = std::make_shared<QStringList>();  // touched on the model's thread only
    m_importThread->start();  // once: a running thread goes on
    // The importer and the paths are copied into the task, so the import thread does not read the
    // model's members, and replacing the importer later does not affect an import under way.
    const auto readAll = [this, filePaths, read = importer ? importer : ScriptImporter::import, failures] {
        for (const QString& path : filePaths) {
            if (QThread::currentThread()->isInterruptionRequested()) return;
            ImportOutcome outcome = readForImport(read, path);
            QMetaObject::invokeMethod(this, [this, path, outcome = std::move(outcome), failures] { takeImport(path, outcome, *failures); },
                                      Qt::QueuedConnection);
        }
        // Posted after the outcomes to the same object, so it is handled once they have all been
        // taken in and the failures are complete. An interrupted import does not get this far.
        QMetaObject::invokeMethod(this, [this, failures] { emit importFinished(*failures); }, Qt::QueuedConnection);
    };
    // Runs in the reader's thread. A second import asked for meanwhile waits in that thread's
    // queue until the first has been read.
    QMetaObject::invokeMethod(m_importReader.get(), readAll, Qt::QueuedConnection);
}

LibraryModel::ImportOutcome LibraryModel::readForImport(const Importer& read, const QString& filePath) {
    // Whatever goes wrong while one file is read ends that file's import only; the memory its
    // reading held is released by then.
    try {
        return read(filePath);
    } catch (...) {
        // The exception is kept as a value so that it can cross to the model's thread, where
        // takeImport throws it again to tell its kind.
        return std::current_exception();
    }
}

void LibraryModel::takeImport(const QString& filePath, const ImportOutcome& outcome, QStringList& failures) {
    const QString name = QFileInfo(filePath).fileName();
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        try {
            std::rethrow_exception(*error);
        } catch (const LocalizedError& thrown) {
            failures.append(name + QStringLiteral(": ") + thrown.localizedDescription());
        } catch (const std::bad_alloc&) {
            failures.append(name + QStringLiteral(": ") + Localization::text(QStringLiteral("import.error.outOfMemory")));
        } catch (...) {
            failures.append(name + QStringLiteral(": ") + ScriptImporter::ImportError::unreadable(name).localizedDescription());
        }
        return;
    }
    const auto& imported = std::get<ScriptImporter::Imported>(outcome);
    const QDateTime now = m_clock->wallNow();
    // Each import gets a fresh id, so importing the same file twice makes two scripts.
    insertNew(Script{QUuid::createUuid(), imported.title, imported.body, imported.direction, {}, now, now});
}

// The range also holds punctuation such as the maqaf (U+05BE), so two words joined by one become a
// single run. Search strips the query and the text alike, so they still match.
QString LibraryModel::stripHebrewPoints(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t scalar : text.toUcs4())
        if (scalar < 0x0591 || scalar > 0x05C7) out += QString::fromUcs4(&scalar, 1);
    return out;
}

// Reduces text to the form search compares: "É" decomposes to "E" and an accent, loses the accent
// and becomes "e"; full-width "Ａ" becomes "a". If ICU reports an error, only case is folded and
// accents stay.
QString LibraryModel::fold(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return text.toCaseFolded();
    const icu::UnicodeString source(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
    icu::UnicodeString folded;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        // Width: full-width and half-width forms become their ordinary counterparts.
        const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        // The compatibility form is used for width variants alone; other compatibility characters,
        // such as "²", keep their identity.
        const icu::Normalizer2* decomposition = (type == U_DT_WIDE || type == U_DT_NARROW) ? nfkd : nfd;
        icu::UnicodeString piece = decomposition->normalize(icu::UnicodeString(c), status);
        if (U_FAILURE(status)) return text.toCaseFolded();
        for (int32_t j = 0; j < piece.length();) {
            const UChar32 d = piece.char32At(j);
            j += U16_LENGTH(d);
            // Diacritics: the combining marks that canonical decomposition separates.
            if (u_charType(d) == U_NON_SPACING_MARK) continue;
            // Simple folding maps one code point to one, so "ß" stays "ß" and does not become
            // "ss".
            folded.append(static_cast<UChar32>(u_foldCase(d, U_FOLD_CASE_DEFAULT)));
        }
    }
    return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
}

// Splits the folded query at white space: "  Café Noir " gives "cafe" and "noir". A blank query
// gives no terms, which filteredScripts takes as no filter.
QStringList LibraryModel::searchTerms(const QString& query) {
    const QString folded = fold(stripHebrewPoints(query));
    QStringList terms;
    QString current;
    for (const char32_t scalar : folded.toUcs4()) {
        if (UnicodeText::isWhiteSpace(scalar)) {
            if (!current.isEmpty()) terms.append(std::exchange(current, {}));
        } else {
            current += QString::fromUcs4(&scalar, 1);
        }
    }
    // The last word has no white space after it to close it.
    if (!current.isEmpty()) terms.append(current);
    return terms;
}

QList<Script> LibraryModel::filteredScripts() const {
    const QStringList terms = searchTerms(m_searchQuery);
    if (terms.isEmpty()) return m_scripts;
    QList<Script> matching;
    for (const Script& script : m_scripts) {
        // Every term must occur somewhere, in any order and even inside a word. The line break
        // keeps a term from matching across the two parts: title "Car" and body "pet" are not
        // found by "carpet".
        const QString text = fold(stripHebrewPoints(script.title + QLatin1Char('\n') + script.body));
        if (std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return text.contains(term); }))
            matching.append(script);
    }
    return matching;
}
