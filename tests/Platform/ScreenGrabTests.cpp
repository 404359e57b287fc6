/*
 * Checks that the system screen grabber refuses both to list displays and to take a picture, with
 * the matching localized message, when the environment describes Wayland or names no X server.
 * Each case changes the variables through a guard object made before the grabber, so the grabber
 * is destroyed first and the old values come back last.
 */
#include "Platform/Localization.h"
#include "Platform/ScreenGrab.h"

#include <gtest/gtest.h>

namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    void set(const char* name, const QByteArray& value) {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }

private:
    void remember(const char* name) {
        // An unset variable is saved as nullopt, since qgetenv alone gives an empty value for
        // unset and empty alike.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    // Holds the name pointers without copying the text, so callers must pass strings that outlive
    // the object, such as literals.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

}  // namespace

// Under Wayland an X11 client sees none of the other windows: a picture taken there would be
// empty and prove nothing, so the layer refuses, and says why.
TEST(ScreenGrab, refusesUnderWaylandAndWithoutAnXServer) {
    struct Case {
        const char* name;
        std::function<void(Environment&)> arrange;
        const char* key;
    };
    // The first case sets DISPLAY too, so Wayland must win over a named X server; the second
    // leaves the session type as the only sign of Wayland.
    const Case cases[] = {
        {"a Wayland display", [](Environment& e) { e.set("WAYLAND_DISPLAY", "wayland-0"); e.set("DISPLAY", ":0"); },
         "capture.error.wayland"},
        {"a Wayland session", [](Environment& e) { e.unset("WAYLAND_DISPLAY"); e.set("XDG_SESSION_TYPE", "wayland"); },
         "capture.error.wayland"},
        {"no X server", [](Environment& e) { e.unset("WAYLAND_DISPLAY"); e.set("XDG_SESSION_TYPE", "x11"); e.unset("DISPLAY"); },
         "capture.error.noServer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        c.arrange(environment);
        const std::unique_ptr<ScreenGrab> grab = makeSystemScreenGrab();
        EXPECT_TRUE(grab->hasAccess()) << "no permission to ask for: the refusal is an error";
        QString error;
        EXPECT_EQ(grab->displays(&error), std::nullopt);
        EXPECT_EQ(error, Localization::text(QString::fromLatin1(c.key)));
        // Cleared so that the message from displays() cannot satisfy the check on grab().
        error.clear();
        EXPECT_EQ(grab->grab({0, QRect(0, 0, 100, 100)}, QRectF(0, 0, 10, 10), QSize(20, 20), &error), std::nullopt);
        EXPECT_EQ(error, Localization::text(QString::fromLatin1(c.key)));
    }
}
