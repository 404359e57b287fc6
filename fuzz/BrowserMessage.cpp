// Lines from the browser extension, as the bridge hands them to the Google Slides source.
#include "FuzzSupport.h"

#include "SlideControl/GoogleSlidesSource.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GoogleSlidesSource source;
    // Several lines in one input: one session of messages.
    for (const QByteArray& line : Fuzz::bytes(data, size).split('\n')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) source.handleMessage(document.object());
    }
    source.notes();
    source.setConnected(false);
    return 0;
}
