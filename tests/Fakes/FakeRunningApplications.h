#pragma once

#include "Platform/RunningApplications.h"

// Running applications set by the test, which brings them to the front with activate().
class FakeRunningApplications final : public RunningApplications {
public:
    QList<Application> running;
    std::optional<Application> front;

    std::optional<Application> frontmost() const override { return front; }
    QList<Application> withIdentifier(const QString& identifier) const override {
        QList<Application> found;
        for (const Application& application : running) {
            if (application.identifier == identifier) found.append(application);
        }
        return found;
    }

    // Starts the application in the background unless it runs.
    void launch(const QString& identifier) {
        if (withIdentifier(identifier).isEmpty()) running.append({identifier, qint64(running.size() + 100)});
    }
    void quit(const QString& identifier) {
        running.removeIf([&](const Application& application) { return application.identifier == identifier; });
        if (front && front->identifier == identifier) front.reset();
    }
    // Brings the application to the front (launching it first when needed) and says so.
    void activate(const QString& identifier) {
        launch(identifier);
        front = withIdentifier(identifier).first();
        emit activated();
    }
};
