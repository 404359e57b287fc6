/*
 * Turns the operations of a scripted presentation program into script runs and reads the answers
 * back as plain values. Subclasses supply the script texts; snapshot, step and goTo check for the
 * running program before sending, and notes gets that check through snapshot. The notes cache is
 * the only state that changes after construction. Errors from the check or the runner pass through
 * to the awaiting caller.
 */
#include "ScriptedDeckSource.h"

#include "DeckError.h"

ScriptedDeckSource::ScriptedDeckSource(QString name, QString bundleIdentifier, std::shared_ptr<ScriptRunner> runner,
                                       std::shared_ptr<RunningApplications> applications)
    : m_name(std::move(name)),
      m_bundleIdentifier(std::move(bundleIdentifier)),
      m_runner(std::move(runner)),
      m_applications(std::move(applications)) {}

QString ScriptedDeckSource::stepping(QString text, bool forward) {
    return text.replace(QStringLiteral("«DIRECTION»"), forward ? QStringLiteral("next") : QStringLiteral("previous"))
        .replace(QStringLiteral("«SIGN»"), forward ? QStringLiteral("+") : QStringLiteral("-"));
}

QString ScriptedDeckSource::toSlide(QString text, int slide) {
    return text.replace(QStringLiteral("«N»"), QString::number(slide));
}

// AppleScript can launch a program it addresses, so this comes before each send.
void ScriptedDeckSource::checkRunning() const {
    if (m_applications->withIdentifier(m_bundleIdentifier).isEmpty()) throw DeckError::notRunning();
}

QCoro::Task<AppleEventDescriptor> ScriptedDeckSource::send(QString text) {
    QCoro::Task<AppleEventDescriptor> running = m_runner->run(std::move(text), m_name);
    co_return co_await running;
}

QCoro::Task<DeckSnapshot> ScriptedDeckSource::snapshot() {
    checkRunning();
    QCoro::Task<AppleEventDescriptor> sending = send(snapshotText());
    const AppleEventDescriptor result = co_await sending;

    // Items count from 1. A missing item becomes an empty descriptor, so a short or mistyped
    // answer falls back to the defaults below.
    const auto item = [&result](int index) { return result.item(index).value_or(AppleEventDescriptor()); };
    const QString deck = item(1).stringValue().value_or(QString());
    const int slideCount = item(2).int32Value().value_or(0);
    const int current = item(3).int32Value().value_or(0);
    const bool playing = item(4).booleanValue().value_or(false);
    if (deck.isEmpty()) throw DeckError::noPresentation();
    // A current slide of 0 becomes nullopt, while 3 stays 3.
    co_return DeckSnapshot{deck, slideCount, current >= 1 ? std::optional(current) : std::nullopt, playing};
}

QCoro::Task<QStringList> ScriptedDeckSource::notes(bool refresh) {
    QCoro::Task<DeckSnapshot> looking = snapshot();
    const DeckSnapshot now = co_await looking;
    // Notes edited without changing the deck key or slide count are seen only with `refresh`.
    if (!refresh && m_notesCache && m_notesCache->deck == now.deck && m_notesCache->count == now.slideCount)
        co_return QStringList(m_notesCache->notes);  // a copy: the task would move from a member

    QCoro::Task<AppleEventDescriptor> sending = send(notesText());
    const AppleEventDescriptor result = co_await sending;
    QStringList notes;
    // An unreadable note still adds an entry, so the note of slide 3 stays at index 2.
    for (int i = 1; i <= result.numberOfItems(); ++i)
        notes.append(cleanedNote(result.item(i).value_or(AppleEventDescriptor()).stringValue().value_or(QString())));
    // Reached only after a successful fetch; a throw above leaves the earlier cache in place.
    m_notesCache = NotesCache{now.deck, now.slideCount, notes};
    co_return notes;
}

QCoro::Task<> ScriptedDeckSource::step(bool forward) {
    checkRunning();
    QCoro::Task<AppleEventDescriptor> sending = send(stepText(forward));
    co_await sending;
}

QCoro::Task<> ScriptedDeckSource::goTo(int slide) {
    checkRunning();
    QCoro::Task<AppleEventDescriptor> sending = send(goToText(slide));
    co_await sending;
}
