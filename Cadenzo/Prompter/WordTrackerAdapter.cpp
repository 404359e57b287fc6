/*
 * Wraps a WordTracker in the PrompterTracker interface. Calls go down to the owned tracker, and
 * its callbacks come back up through handlers installed in the constructor. Status values cross
 * between the two enums by number.
 */
#include "WordTrackerAdapter.h"

#include "Audio/WhisperModel.h"

// Each handler looks up the adapter's own callback when it fires, so callbacks may be set,
// replaced or cleared after construction. They capture `this`, and they occupy the tracker's
// callback slots: assigning those slots through tracker() would cut the adapter off.
WordTrackerAdapter::WordTrackerAdapter(std::unique_ptr<WordTracker> tracker) : m_tracker(std::move(tracker)) {
    m_tracker->onWord = [this](int word) {
        if (onWord) onWord(word);
    };
    m_tracker->onWordsHeard = [this] {
        if (onWordsHeard) onWordsHeard();
    };
    m_tracker->onLostChanged = [this](bool lost) {
        if (onLostChanged) onLostChanged(lost);
    };
    m_tracker->onStatusChanged = [this](WordTracker::Status status) {
        if (onStatusChanged) onStatusChanged(static_cast<Status>(status));
    };
}

QCoro::Task<> WordTrackerAdapter::start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                                        std::optional<TrackingEngineChoice> preferred) {
    co_await m_tracker->start(std::move(lines), std::move(aliases), std::move(cueLines), preferred);
}

void WordTrackerAdapter::stop() { m_tracker->stop(); }
void WordTrackerAdapter::seek(int line) { m_tracker->seek(line); }

void WordTrackerAdapter::updateScript(const QList<FormattedLine>& lines, const QList<int>& cueLines) {
    m_tracker->updateScript(lines, cueLines);
}

PrompterTracker::Status WordTrackerAdapter::status() const { return static_cast<Status>(m_tracker->status()); }
bool WordTrackerAdapter::isRunning() const { return m_tracker->isRunning(); }
std::optional<QString> WordTrackerAdapter::engineName() const { return m_tracker->engineName(); }
// The leading `::` selects the free function; without it the name would resolve to this method and
// call itself without end.
QString WordTrackerAdapter::engineDisplayName(const QString& engineName) const { return ::engineDisplayName(engineName); }

// Turns a word index into its line and its place in that line. There is no answer without an
// aligner or for an index outside the script: with three words, 0 to 2 are valid and 3 gives none.
std::optional<std::pair<int, int>> WordTrackerAdapter::wordPosition(int word) const {
    const Aligner* aligner = m_tracker->aligner();
    if (!aligner || word < 0 || word >= aligner->script().wordPositions.size()) return std::nullopt;
    const WordPosition& position = aligner->script().wordPositions[word];
    return std::pair{position.line, position.inLine};
}

// Guards the numeric casts above: renumbering one enum alone stops the build. Only the statuses
// listed are compared, so a new one needs its own line here.
static_assert(int(WordTracker::Status::off) == int(PrompterTracker::Status::off) &&
              int(WordTracker::Status::loading) == int(PrompterTracker::Status::loading) &&
              int(WordTracker::Status::following) == int(PrompterTracker::Status::following) &&
              int(WordTracker::Status::searching) == int(PrompterTracker::Status::searching) &&
              int(WordTracker::Status::unavailable) == int(PrompterTracker::Status::unavailable));
