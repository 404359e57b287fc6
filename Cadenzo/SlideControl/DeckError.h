#pragma once

#include "Platform/LocalizedError.h"

#include <QString>

// What can go wrong when talking to a presentation program.
class DeckError final : public LocalizedError {
public:
    enum class Kind {
        notPermitted,   // the system does not let Cadenzo control the program named by app()
        script,         // the script failed for another reason; text() says why
        notRunning,     // the program does not run
        noPresentation, // the program runs without an open presentation
    };

    static DeckError notPermitted(const QString& app) { return DeckError(Kind::notPermitted, app); }
    static DeckError script(const QString& text) { return DeckError(Kind::script, text); }
    static DeckError notRunning() { return DeckError(Kind::notRunning, QString()); }
    static DeckError noPresentation() { return DeckError(Kind::noPresentation, QString()); }

    Kind kind() const { return m_kind; }
    // The program's name of notPermitted.
    QString app() const { return m_kind == Kind::notPermitted ? m_payload : QString(); }
    // The text of script.
    QString text() const { return m_kind == Kind::script ? m_payload : QString(); }

    // notPermitted, notRunning and noPresentation from the interface texts; script's own text.
    QString localizedDescription() const override;
    // The error as the remote log writes it: the case's name and, for a case with a payload,
    // the payload in parentheses — notRunning, notPermitted(app: "Keynote"), script("text")
    // with the text quoted and escaped.
    QString logText() const;

    friend bool operator==(const DeckError& a, const DeckError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    DeckError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};
