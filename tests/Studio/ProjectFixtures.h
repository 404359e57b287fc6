/*
 * Supplies the project that the coding and store tests share, along with short helpers for ids and
 * times. fullProject() builds a new value on every call, so a test may change its copy freely. The
 * coding tests compare it with a text byte for byte, so a change to a value here needs the same
 * change there.
 */
#pragma once

#include "StudioPrinting.h"

#include "Studio/RecordingProject.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// A small project that fills every member of project.json once: two steps (one with a
// selection and two takes, one of them with a trim end and sentence clips), an alias, a
// caption, and all optional members set.
namespace ProjectFixtures {

// QUuid gives a null id for text it cannot read, so a mistyped literal fails only later, in a
// comparison.
inline QUuid id(const char* text) { return QUuid::fromString(QLatin1String(text)); }
// The day is one of March 2025, and the time is UTC.
inline QDateTime at(int day, int hour, int minute, int second, int ms = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second, ms), Qt::UTC);
}

inline RecordingProject fullProject() {
    RecordingProject project;
    project.id = id("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    project.title = u8("Launch / Q3 \"draft\"");
    project.aliases = {{u8("GPU"), u8("gee pee you")}};
    project.scriptID = id("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
    project.scriptText = u8("## פתיחה\nשלום לכולם. Hello!");
    project.splitBefore = QStringList{u8("Hello!")};
    project.captionsMadeFrom = u8("v3|true|0.3|");
    project.framing = Framing{Framing::Aspect::vertical, 0.25, 0.5};
    // Settings not assigned here, such as autoTrim and highPass, keep their defaults, and the
    // expected file contains those too.
    project.exportSettings.codec = ExportSettings::Codec::hevc;
    project.exportSettings.loudness = ExportSettings::Loudness::youtube;
    project.exportSettings.captionStyle = ExportSettings::CaptionStyle::box;
    project.exportSettings.padding = 0.3;
    project.createdAt = at(1, 9, 30, 0);
    project.updatedAt = at(2, 10, 0, 5);

    // Star, trims and clips stay at their defaults, which puts a take without trimOut into the
    // file.
    Take first;
    first.id = id("11111111-2222-3333-4444-555555555555");
    first.file = u8("takes/11111111-2222-3333-4444-555555555555.mov");
    first.duration = 4.5;
    first.createdAt = at(1, 9, 31, 0);
    Take second;
    second.id = id("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    second.file = u8("takes/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.mov");
    second.duration = 6.25;
    second.createdAt = at(1, 9, 32, 0);
    second.isStarred = true;
    second.trimIn = 0.5;
    second.trimOut = 5.75;
    second.subclips = {u8("takes/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE-1.mov"),
                       u8("takes/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE-2.mov")};

    RecordingStep opening;
    opening.id = id("01234567-89ab-cdef-0123-456789abcdef");
    opening.title = u8("פתיחה");
    opening.text = u8("שלום לכולם.");
    opening.takes = {first, second};
    // Must be the id of one of this step's takes; here it is the starred one.
    opening.selectedTakeID = second.id;
    RecordingStep greeting;
    greeting.id = id("fedcba98-7654-3210-fedc-ba9876543210");
    greeting.title = u8("Step 2");
    greeting.text = u8("Hello!");
    project.steps = {opening, greeting};

    Caption caption;
    caption.id = id("99999999-8888-7777-6666-555555555555");
    caption.start = 0.5;
    caption.end = 2.25;
    caption.lines = {u8("שלום לכולם")};
    caption.needsReview = true;
    // One start for each of the line's two words.
    caption.wordStarts = {0.5, 1.2};
    project.captions = {caption};
    return project;
}

}  // namespace ProjectFixtures
