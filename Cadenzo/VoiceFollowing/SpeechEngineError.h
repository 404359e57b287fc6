#pragma once

#include <QString>

#include <exception>
#include <string>

// Why a speech engine could not start; thrown by SpeechEngine::start(). The description is
// the localised text of a key of the VoiceFollowing table.
class SpeechEngineError : public std::exception {
public:
    enum class Kind { unavailable, notAuthorized, wouldUseServer };

    // What is unavailable: a locale identifier, "format", or the name of a model whose files are missing.
    static SpeechEngineError unavailable(const QString& what) { return SpeechEngineError(Kind::unavailable, what); }
    static SpeechEngineError notAuthorized() { return SpeechEngineError(Kind::notAuthorized, {}); }
    static SpeechEngineError wouldUseServer() { return SpeechEngineError(Kind::wouldUseServer, {}); }

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }

    // "speech.error.unavailable %@", "speech.error.notAuthorized" or "speech.error.server".
    QString localizationKey() const;
    // The key's text in the current interface language, with the payload in place.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const SpeechEngineError& a, const SpeechEngineError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    SpeechEngineError(Kind kind, QString payload);

    Kind m_kind;
    QString m_payload;
    std::string m_what;
};
