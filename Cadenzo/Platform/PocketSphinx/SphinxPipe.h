#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

// The messages between the application and its speech-recognition helper program
// (cadenzo-sphinx), which runs the PocketSphinx decoder in a process of its own so that a fault
// of the decoder cannot take the application down. Each message is one byte of kind, a 32-bit
// length of the body, and the body, which begins with a 32-bit number (the task, or for sync the
// sequence number; 0 where neither applies). Numbers are in the machine's own byte order: both
// ends run on the same computer.
//
// To the helper: the script's words (once, first), then per task: begin, audio blocks (sample
// rate as a 64-bit float, then 32-bit float samples), end or cancel; sync at any time.
// From the helper: ready once the decoder is built, partial and final texts of a task, the
// timed words of a task just before its final text, a task's error, and sync with the number it
// answers once everything before it is handled.
namespace SphinxPipe {

enum class Kind : std::uint8_t {
    words = 'V',
    begin = 'B',
    audio = 'A',
    end = 'E',
    cancel = 'C',
    sync = 'S',
    ready = 'R',
    partial = 'P',
    final = 'F',
    timed = 'T',
    error = 'X',
};

// The largest body either end accepts.
constexpr std::uint32_t kLargestBody = 16u << 20;

struct Message {
    Kind kind = Kind::sync;
    std::uint32_t id = 0;
    double sampleRate = 0.0;     // audio
    std::vector<float> samples;  // audio
    QByteArray text;             // words (one a line), partial, final, timed (see encodeTimed), error

    friend bool operator==(const Message&, const Message&) = default;
};

QByteArray encode(const Message& message);

// A timed word of a task: seconds from the start of the task's audio.
struct TimedWord {
    QByteArray text;
    double start = 0.0;
    double end = 0.0;
    friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

// The body text of a timed message: one word a line, "<start> <end> <word>" with the times in
// seconds to the millisecond. Decoding skips lines that do not have this form.
QByteArray encodeTimed(const std::vector<TimedWord>& words);
std::vector<TimedWord> decodeTimed(const QByteArray& text);

// Reads one whole message from a blocking descriptor. None at the end of the input, on a read
// error, and for a malformed message (unknown kind, a body too short for its kind or too large).
std::optional<Message> read(int fd);

// Writes all of `bytes`; false when the descriptor fails (the other end has gone).
bool writeAll(int fd, const QByteArray& bytes);

}  // namespace SphinxPipe
