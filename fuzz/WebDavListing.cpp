// A WebDAV server's answer to a listing of the library's collection: whatever it holds, every
// entry read is a record file of that collection with a valid record name and a tag.
#include "FuzzSupport.h"

#include "Sync/WebDavProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = WebDavProtocol::parseListing(Fuzz::bytes(data, size), QUrl(QStringLiteral("http://127.0.0.1:8080/dav/Library/")));
    if (!entries) return 0;
    for (const SyncZoneEntry& entry : *entries) {
        if (!WebDavProtocol::isValidRecordName(entry.name)) Fuzz::broken("a listing gave an invalid record name");
        if (entry.tag.isEmpty()) Fuzz::broken("a listing gave an entry without a tag");
    }
    return 0;
}
