/*
 * Holds the AppleScript sources the tests compare byte for byte with what the sources send. Each
 * raw literal starts right after its opening parenthesis and ends right after its last word, so
 * reindenting a line or adding a break changes the expected bytes. Both snapshot scripts return
 * the same four items in the same order, and a current slide that cannot be read stays 0. The word
 * "collected" occurs in the notes scripts only; the tests' fake answers tell the two kinds of
 * script apart by it.
 */
#pragma once

// The texts PowerPoint and Keynote must receive, written out whole with their numbers and
// direction words in place: lines ended by a line feed (none after the last), four blanks per
// level, U+2264 and U+2265 for the comparison signs.

inline constexpr char kPowerPointSnapshot[] = R"(tell application id "com.microsoft.Powerpoint"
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

// The text is reset to "" for each slide and the lookup sits in a try, so a slide without readable
// notes still adds an item and item i stays slide i. The first body placeholder wins.
inline constexpr char kPowerPointNotes[] = R"(with timeout of 10 seconds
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

// A running show gets its own next command. Otherwise the target is checked first: on slide 12 of
// 12 it is 13, fails the upper bound, and the script ends without moving.
inline constexpr char kPowerPointNext[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of slide show windows) > 0 then
        go to next slide (slideshow view of slide show window 1)
    else
        set current to slide index of slide 1 of slide range of selection of active window
        set target to current + 1
        if target ≥ 1 and target ≤ (count of slides of active presentation) then
            go to slide (view of active window) number target
        end if
    end if
end tell)";

// Differs from the next script in the direction word and the sign only. On slide 1 the target is 0
// and nothing moves.
inline constexpr char kPowerPointPrevious[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of slide show windows) > 0 then
        go to previous slide (slideshow view of slide show window 1)
    else
        set current to slide index of slide 1 of slide range of selection of active window
        set target to current - 1
        if target ≥ 1 and target ≤ (count of slides of active presentation) then
            go to slide (view of active window) number target
        end if
    end if
end tell)";

// The number stands in all four places as a literal, hence the constant comparison 12 ≥ 1. A
// running show gets the move without this range check.
inline constexpr char kPowerPointToSlide12[] = R"(tell application id "com.microsoft.Powerpoint"
    if (count of slide show windows) > 0 then
        go to slide (slideshow view of slide show window 1) number 12
    else
        if 12 ≥ 1 and 12 ≤ (count of slides of active presentation) then
            go to slide (view of active window) number 12
        end if
    end if
end tell)";

// The name is set first and replaced by the path only if the document has a file, so an unsaved
// deck keeps its name as its key.
inline constexpr char kKeynoteSnapshot[] = R"(tell application id "com.apple.iWork.Keynote"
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

// There is no try here: an error at one slide ends the whole script instead of leaving a gap in
// the list.
inline constexpr char kKeynoteNotes[] = R"(with timeout of 10 seconds
    tell application id "com.apple.iWork.Keynote"
        set doc to front document
        set collected to {}
        repeat with i from 1 to (count of slides of doc)
            set end of collected to (presenter notes of slide i of doc as text)
        end repeat
        return collected
    end tell
end timeout)";

// While playing, Keynote steps by itself; otherwise slide 3 of 3 gives target 4 and the current
// slide stays.
inline constexpr char kKeynoteNext[] = R"(tell application id "com.apple.iWork.Keynote"
    if playing then
        show next
    else
        set doc to front document
        set target to (slide number of current slide of doc) + 1
        if target ≥ 1 and target ≤ (count of slides of doc) then set current slide of doc to slide target of doc
    end if
end tell)";

inline constexpr char kKeynotePrevious[] = R"(tell application id "com.apple.iWork.Keynote"
    if playing then
        show previous
    else
        set doc to front document
        set target to (slide number of current slide of doc) - 1
        if target ≥ 1 and target ≤ (count of slides of doc) then set current slide of doc to slide target of doc
    end if
end tell)";

// Slide 0 shows the early return: 0 < 1 holds, so nothing below runs. For a number in range a
// playing deck is walked step by step, from 3 to 5 by two "show next", with the position counted
// in the script.
inline constexpr char kKeynoteToSlide0[] = R"(tell application id "com.apple.iWork.Keynote"
    set doc to front document
    if 0 < 1 or 0 > (count of slides of doc) then return
    if playing then
        set here to slide number of current slide of doc
        repeat while here < 0
            show next
            set here to here + 1
        end repeat
        repeat while here > 0
            show previous
            set here to here - 1
        end repeat
    else
        set current slide of doc to slide 0 of doc
    end if
end tell)";
