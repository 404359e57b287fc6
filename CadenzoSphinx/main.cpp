// cadenzo-sphinx: runs the PocketSphinx decoder for Cadenzo in a process of its own, so that an
// abort inside the decoder ends only this process. Speaks the binary messages of SphinxPipe on
// its standard input and output: first the script's words (with the ways they are said), answered with ready once the decoder
// is built; then tasks' audio in, partial and final texts out. Takes no arguments; the model
// is read from its fixed install path. Ends at the end of its input or at a malformed message,
// and with status 1 when the first message is not the words or the decoder cannot be made.

#include "SphinxPipe.h"
#include "SphinxSession.h"
#include "SphinxVocabulary.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

int main() {
    const auto first = SphinxPipe::read(STDIN_FILENO);
    if (!first || first->kind != SphinxPipe::Kind::words) return 1;
    bool writable = true;
    SphinxSession session([&](const SphinxPipe::Message& message) {
        if (writable) writable = SphinxPipe::writeAll(STDOUT_FILENO, SphinxPipe::encode(message));
    });
    if (!session.prepare(SphinxVocabulary::decode(first->text))) return 1;
    if (!SphinxPipe::writeAll(STDOUT_FILENO, SphinxPipe::encode({SphinxPipe::Kind::ready, 0, 0.0, {}, {}}))) return 1;
    for (;;) {
        auto message = SphinxPipe::read(STDIN_FILENO);
        if (!message) return 0;
        session.handle(*message);
        if (!writable) return 0;
    }
}
