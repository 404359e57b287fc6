// A record file fetched from the WebDAV server and the script it carries: a record that was
// read writes again and reads back the same, and so does a script read from its payload.
#include "FuzzSupport.h"

#include "Sync/ScriptPayload.h"
#include "Sync/WebDavProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);
    if (const std::optional<SyncRecord> record = WebDavProtocol::decodeRecordFile(QStringLiteral("A1"), QByteArrayLiteral("\"t\""), input)) {
        const std::optional<SyncRecord> again = WebDavProtocol::decodeRecordFile(QStringLiteral("A1"), QByteArrayLiteral("\"t\""),
                                                                                 WebDavProtocol::encodeRecordFile(*record));
        if (again != record) Fuzz::broken("a record file reads back differently");
    }

    // The payload alone, as the engine hands it to the library.
    Fuzz::writesBack(ScriptPayload::decode(input), &ScriptPayload::encode,
                     [](const QByteArray& bytes) { return ScriptPayload::decode(bytes); }, "script");
    return 0;
}
