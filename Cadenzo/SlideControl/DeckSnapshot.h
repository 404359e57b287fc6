#pragma once

#include <QString>

#include <optional>

// A presentation as one poll sees it.
struct DeckSnapshot {
    QString deck;                     // the deck key: the presentation's full name or file path; never empty
    int slideCount = 0;               // slides of the presentation
    std::optional<int> currentSlide;  // the slide shown or selected, from 1; none when the program reports none
    bool isPlaying = false;           // the slideshow runs

    friend bool operator==(const DeckSnapshot&, const DeckSnapshot&) = default;
};
