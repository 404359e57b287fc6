/*
 * Supplies the AppleScript texts with which PowerPoint is read and steered, and tidies the notes
 * that come back. Apart from the notes text, each script first looks for a slide show window,
 * because a running show and the editing window are read and moved by different commands. The
 * snapshot answers with four values: deck name, number of slides, current slide and whether a show
 * is running. Its current slide stays 0 when none can be read, for example when no slide is
 * selected.
 */
#include "PowerPointSource.h"

namespace {

// The dialogue with PowerPoint, sent character for character. Lines end with a line feed, none
// after the last; four blanks per level.

const char kSnapshot[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of presentations) = 0 then return {"", 0, 0, false}
    set pres to active presentation
    set deckName to full name of pres
    set slideTotal to count of slides of pres
    set playing to (count of slide show windows) > 0
    set current to 0
    try
        if playing then
            set current to slide index of slide of slideshow view of slide show window 1
        else
            set current to slide index of slide 1 of slide range of selection of active window
        end if
    end try
    return {deckName, slideTotal, current, playing}
end tell)";

// Adds exactly one entry per slide, so the position in the list matches the slide number. noteText
// is emptied for each slide, and the try block confines an error to its slide: that slide adds ""
// and the loop goes on. The search ends at the first body placeholder, as a notes page also holds
// others, such as the slide image.
const char kNotes[] = R"(with timeout of 10 seconds
    tell application id "com.microsoft.Powerpoint"
        set pres to active presentation
        set collected to {}
        repeat with i from 1 to (count of slides of pres)
            set noteText to ""
            try
                set np to notes page of slide i of pres
                repeat with j from 1 to (count of place holders of np)
                    set ph to place holder j of np
                    if placeholder type of ph is placeholder type body placeholder then
                        set noteText to content of text range of text frame of ph
                        exit repeat
                    end if
                end repeat
            end try
            set end of collected to noteText
        end repeat
        return collected
    end tell
end timeout)";

// In a show PowerPoint finds the neighbouring slide itself. In the editing window the script works
// out the number: from slide 5 of 5 a step forward gives target 6, fails the range test and leaves
// the view where it is.
const char kStep[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of slide show windows) > 0 then
        go to «DIRECTION» slide (slideshow view of slide show window 1)
    else
        set current to slide index of slide 1 of slide range of selection of active window
        set target to current «SIGN» 1
        if target ≥ 1 and target ≤ (count of slides of active presentation) then
            go to slide (view of active window) number target
        end if
    end if
end tell)";

// «N» stands in several places, and each has to be filled with the same number. In the editing
// window a number outside the deck does nothing.
const char kGoTo[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of slide show windows) > 0 then
        go to slide (slideshow view of slide show window 1) number «N»
    else
        if «N» ≥ 1 and «N» ≤ (count of slides of active presentation) then
            go to slide (view of active window) number «N»
        end if
    end if
end tell)";

}  // namespace

PowerPointSource::PowerPointSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
                                   std::shared_ptr<RunningApplications> applications)
    : ScriptedDeckSource(std::move(name), std::move(bundleIdentifier), std::move(runner), std::move(applications)) {}

// The texts contain « and ≥, which come out right only when the bytes are read as UTF-8.
QString PowerPointSource::snapshotText() const { return QString::fromUtf8(kSnapshot); }
QString PowerPointSource::notesText() const { return QString::fromUtf8(kNotes); }
QString PowerPointSource::stepText(bool forward) const { return stepping(QString::fromUtf8(kStep), forward); }
QString PowerPointSource::goToText(int slide) const { return toSlide(QString::fromUtf8(kGoTo), slide); }

// PowerPoint separates the paragraphs of a note with carriage returns.
QString PowerPointSource::cleanedNote(const QString& note) const {
    // replace() changes the string it is called on, hence the copy. "One\rTwo" comes back as
    // "One\nTwo".
    return QString(note).replace(QChar(u'\r'), QChar(u'\n'));
}
