// Frames from the phone: the length prefix, then the message body. A message that was read
// writes again, and reading that gives the same frame once more.
#include "FuzzSupport.h"

#include "CadenzoKit/RemoteCodingError.h"
#include "CadenzoKit/RemoteWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);
    RemoteWire::decodeLength(QByteArrayView(input).first(std::min<qsizetype>(input.size(), RemoteWire::headerSize)));
    try {
        const RemoteMessage message = RemoteWire::decode(input);
        QByteArray frame;
        try {
            frame = RemoteWire::encode(message);
        } catch (const RemoteCodingError&) {
            return 0;  // too large once written compactly
        }
        const QByteArray again = RemoteWire::encode(RemoteWire::decode(QByteArrayView(frame).sliced(RemoteWire::headerSize)));
        if (again != frame) Fuzz::broken("a message reads back differently");
    } catch (const RemoteCodingError&) {
    }
    return 0;
}
