/*
 * Turns messages into bytes and back, and moves those bytes over file descriptors. `encode` builds
 * a header and body in memory for `writeAll` to send; `read` takes the header first, checks it,
 * then reads exactly the announced body and splits it by kind. Timed words travel as plain text in
 * a message's text field, which `encodeTimed` makes and `decodeTimed` takes apart. Nothing is kept
 * between calls.
 */
#include "SphinxPipe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Loops because a pipe may hand over fewer bytes than asked for. False means the input ended or
// failed, perhaps with part of the bytes already stored.
bool readAll(int fd, void* into, std::size_t count) {
    auto* at = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = ::read(fd, at, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= std::size_t(got);
    }
    return true;
}

// Any byte may be cast to `Kind`, whose underlying type is fixed, so a raw value can be tested. A
// new kind must be listed here too, or `read` refuses its messages.
bool known(std::uint8_t kind) {
    switch (SphinxPipe::Kind(kind)) {
    case SphinxPipe::Kind::words:
    case SphinxPipe::Kind::begin:
    case SphinxPipe::Kind::audio:
    case SphinxPipe::Kind::end:
    case SphinxPipe::Kind::cancel:
    case SphinxPipe::Kind::sync:
    case SphinxPipe::Kind::ready:
    case SphinxPipe::Kind::partial:
    case SphinxPipe::Kind::final:
    case SphinxPipe::Kind::timed:
    case SphinxPipe::Kind::error:
        return true;
    }
    return false;
}

template <typename T> void append(QByteArray& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

namespace SphinxPipe {

QByteArray encode(const Message& message) {
    QByteArray body;
    append(body, message.id);
    if (message.kind == Kind::audio) {
        append(body, message.sampleRate);
        body.append(reinterpret_cast<const char*>(message.samples.data()),
                    qsizetype(message.samples.size() * sizeof(float)));
    } else {
        body.append(message.text);
    }
    QByteArray out;
    // The 5 is one byte of kind and four of length. Two audio samples make a body of 4 + 8 + 8 =
    // 20 bytes, so 25 in all.
    out.reserve(body.size() + 5);
    append(out, std::uint8_t(message.kind));
    append(out, std::uint32_t(body.size()));
    out.append(body);
    return out;
}

std::optional<Message> read(int fd) {
    std::uint8_t kind = 0;
    std::uint32_t length = 0;
    if (!readAll(fd, &kind, sizeof kind) || !readAll(fd, &length, sizeof length)) return std::nullopt;
    // Checked before the body is allocated, so a garbled length cannot ask for more than
    // `kLargestBody`. The refused body stays unread, so the next `read` would not start at a
    // message.
    if (!known(kind) || length < sizeof(std::uint32_t) || length > kLargestBody) return std::nullopt;
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!readAll(fd, body.data(), length)) return std::nullopt;
    Message message;
    message.kind = Kind(kind);
    std::memcpy(&message.id, body.constData(), sizeof message.id);
    const char* rest = body.constData() + sizeof message.id;
    const std::size_t restSize = length - sizeof message.id;
    if (message.kind == Kind::audio) {
        // After the id come one whole rate and whole samples: 16 bytes hold two samples, 8 hold
        // none, 14 are refused.
        if (restSize < sizeof(double) || (restSize - sizeof(double)) % sizeof(float) != 0) return std::nullopt;
        std::memcpy(&message.sampleRate, rest, sizeof(double));
        message.samples.resize((restSize - sizeof(double)) / sizeof(float));
        // An empty vector's data() may be null, which memcpy must not be given even for no bytes.
        if (!message.samples.empty())
            std::memcpy(message.samples.data(), rest + sizeof(double), message.samples.size() * sizeof(float));
    } else {
        message.text = QByteArray(rest, qsizetype(restSize));
    }
    return message;
}

QByteArray encodeTimed(const std::vector<TimedWord>& words) {
    QByteArray text;
    for (const TimedWord& word : words) {
        text += QByteArray::number(word.start, 'f', 3) + ' ' + QByteArray::number(word.end, 'f', 3) + ' ' + word.text;
        text += '\n';
    }
    return text;
}

std::vector<TimedWord> decodeTimed(const QByteArray& text) {
    std::vector<TimedWord> words;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // The newline after the last word leaves an empty piece, which drops out here.
        if (parts.size() != 3 || parts[2].isEmpty()) continue;
        bool startOK = false, endOK = false;
        const double start = parts[0].toDouble(&startOK), end = parts[1].toDouble(&endOK);
        if (!startOK || !endOK) continue;
        words.push_back({parts[2], start, end});
    }
    return words;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t put = ::write(fd, at, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        left -= std::size_t(put);
    }
    return true;
}

}  // namespace SphinxPipe
