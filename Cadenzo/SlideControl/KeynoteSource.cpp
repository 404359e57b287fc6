/*
 * Supplies the AppleScript texts with which Keynote is asked for its state and notes and told to
 * change slides; nothing here runs a script. The snapshot and notes texts go out as they stand.
 * The step and go-to texts carry marks in «», and are handed to stepping() and toSlide() together
 * with the direction or the slide number.
 */
#include "KeynoteSource.h"

namespace {

// The dialogue with Keynote, sent character for character. Lines end with a line feed, none
// after the last; four blanks per level.

const char kSnapshot[] = R"(tell application id "com.apple.iWork.Keynote"
    if (count of documents) = 0 then return {"", 0, 0, false}
    set doc to front document
    set deckName to name of doc
    try
        set deckName to (POSIX path of (file of doc as alias))
    end try
    set current to 0
    try
        set current to slide number of current slide of doc
    end try
    return {deckName, count of slides of doc, current, playing}
end tell)";

// Collects one entry per slide in slide order, so the position in the list gives the slide number.
// The timeout block turns a Keynote that does not answer into an error after 10 seconds, well
// before AppleScript's own limit of two minutes.
const char kNotes[] = R"(with timeout of 10 seconds
    tell application id "com.apple.iWork.Keynote"
        set doc to front document
        set collected to {}
        repeat with i from 1 to (count of slides of doc)
            set end of collected to (presenter notes of slide i of doc as text)
        end repeat
        return collected
    end tell
end timeout)";

// Outside a show the new number is tested first: a step back from slide 1 gives target 0, and
// nothing is set.
const char kStep[] = R"(tell application id "com.apple.iWork.Keynote"
    if playing then
        show «DIRECTION»
    else
        set doc to front document
        set target to (slide number of current slide of doc) «SIGN» 1
        if target ≥ 1 and target ≤ (count of slides of doc) then set current slide of doc to slide target of doc
    end if
end tell)";

// A number outside the deck returns before anything moves. A running show is walked step by step,
// with `here` counted by the script instead of being read again: from 3 to 6, it sends `show next`
// three times.
const char kGoTo[] = R"(tell application id "com.apple.iWork.Keynote"
    set doc to front document
    if «N» < 1 or «N» > (count of slides of doc) then return
    if playing then
        set here to slide number of current slide of doc
        repeat while here < «N»
            show next
            set here to here + 1
        end repeat
        repeat while here > «N»
            show previous
            set here to here - 1
        end repeat
    else
        set current slide of doc to slide «N» of doc
    end if
end tell)";

}  // namespace

KeynoteSource::KeynoteSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
                             std::shared_ptr<RunningApplications> applications)
    : ScriptedDeckSource(std::move(name), std::move(bundleIdentifier), std::move(runner), std::move(applications)) {}

// These texts hold characters beyond ASCII, such as « and ≥, so they have to be read as UTF-8.
QString KeynoteSource::snapshotText() const { return QString::fromUtf8(kSnapshot); }
QString KeynoteSource::notesText() const { return QString::fromUtf8(kNotes); }
QString KeynoteSource::stepText(bool forward) const { return stepping(QString::fromUtf8(kStep), forward); }
QString KeynoteSource::goToText(int slide) const { return toSlide(QString::fromUtf8(kGoTo), slide); }
