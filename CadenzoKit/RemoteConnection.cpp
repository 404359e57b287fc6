/*
 * Builds the log text of a connection state, adding the error in brackets to whichever state
 * carries one, as in "waiting(Connection refused)".
 */
#include "CadenzoKit/RemoteConnection.h"

QString RemoteConnection::stateText(State state, const std::optional<Error>& error) {
    QString name;
    // Without a default branch the compiler can warn when a new state has no name here.
    switch (state) {
    case State::setup: name = QStringLiteral("setup"); break;
    case State::waiting: name = QStringLiteral("waiting"); break;
    case State::preparing: name = QStringLiteral("preparing"); break;
    case State::ready: name = QStringLiteral("ready"); break;
    case State::failed: name = QStringLiteral("failed"); break;
    case State::cancelled: name = QStringLiteral("cancelled"); break;
    }
    if (error) name += QLatin1Char('(') + error->description + QLatin1Char(')');
    return name;
}
