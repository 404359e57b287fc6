/*
 * Maps each kind of start failure to a localisation key and builds both the plain what() text and
 * the localised description from that key.
 */
#include "SpeechEngineError.h"

#include "Platform/Localization.h"

SpeechEngineError::SpeechEngineError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {
    // Reads m_payload because payload has already been moved from. Building the text here lets the
    // noexcept what() simply return a pointer.
    m_what = (localizationKey() + (m_payload.isEmpty() ? QString() : QStringLiteral(": ") + m_payload)).toStdString();
}

QString SpeechEngineError::localizationKey() const {
    switch (m_kind) {
    case Kind::unavailable: return QStringLiteral("speech.error.unavailable %@");
    case Kind::notAuthorized: return QStringLiteral("speech.error.notAuthorized");
    case Kind::wouldUseServer: return QStringLiteral("speech.error.server");
    }
    return QString();
}

QString SpeechEngineError::description() const {
    if (m_kind == Kind::unavailable) return Localization::format(localizationKey(), m_payload);
    return Localization::text(localizationKey());
}
