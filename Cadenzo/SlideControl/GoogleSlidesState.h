#pragma once

#include <QString>

#include <map>
#include <optional>

// What the browser extension has reported of the Google Slides presentation open in the
// browser. Equal when every field is equal, absent optionals and whole note tables included.
struct GoogleSlidesState {
    // The highest slide number taken from the extension; a larger one counts as missing, so one
    // hostile message cannot make the notes list billions of entries long.
    static constexpr int kHighestSlide = 10000;

    QString presentationID;                  // never empty
    QString title;                           // "" for a new presentation
    QString mode = QStringLiteral("edit");   // passed through as the extension reports it
    std::optional<int> slide;                // the current slide, from 1
    std::optional<QString> slideID;          // the extension's identifier of the current slide
    std::map<int, QString> knownNotes;       // speaker notes by slide number, from 1
    QString extensionVersion;
    qint64 readerVersion = 0;

    friend bool operator==(const GoogleSlidesState&, const GoogleSlidesState&) = default;
};
