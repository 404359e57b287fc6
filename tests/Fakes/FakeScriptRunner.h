#pragma once

#include "SlideControl/DeckError.h"
#include "SlideControl/ScriptRunner.h"

#include <QList>

#include <functional>
#include <variant>

// A script runner that records every text sent and answers at once with what `answer` gives
// for the text (nothing when it is not set).
class FakeScriptRunner final : public ScriptRunner {
public:
    using Answer = std::variant<AppleEventDescriptor, DeckError>;
    struct Sent {
        QString text;
        QString app;
    };

    QList<Sent> sent;
    std::function<Answer(const QString& text)> answer;

    QCoro::Task<AppleEventDescriptor> run(QString text, QString app) override {
        sent.append({text, app});
        const Answer outcome = answer ? answer(text) : Answer(AppleEventDescriptor());
        if (const auto* error = std::get_if<DeckError>(&outcome)) throw *error;
        co_return std::get<AppleEventDescriptor>(outcome);
    }

    QStringList texts() const {
        QStringList all;
        for (const Sent& one : sent) all.append(one.text);
        return all;
    }
};
