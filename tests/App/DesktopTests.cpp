// What a user meets on a real X desktop with a window manager: the program runs on an Xvfb
// server managed by openbox and is driven with xdotool. Skipped with the reason when a tool is
// missing.
#include "DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>

using TestSupport::waitUntil;

static void PrintTo(const QRect& r, std::ostream* out) { *out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y(); }

namespace {

constexpr QSize kMainWindow(1100, 700);
constexpr QSize kFloatingCard(560, 190);
constexpr QSize kOnboarding(640, 480);

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.ready()) GTEST_SKIP() << session.skipReason.toStdString();
    }

    // Starts the program and waits for its library window.
    std::optional<xcb_window_t> startWithWindow(const QString& settings) {
        session.prepareHome(settings);
        if (!session.startProgram()) return std::nullopt;
        std::optional<xcb_window_t> window;
        waitUntil([&] { return (window = session.windowOfSize(kMainWindow)).has_value(); }, 20000);
        return window;
    }

    QString activeWindow() { return session.xdotool({QStringLiteral("getactivewindow")}).trimmed(); }

    // The managed windows with their sizes and which one holds the keyboard, for failure messages.
    std::string windowsOnScreen() {
        QString text = QStringLiteral("active window ") + activeWindow() + QStringLiteral("; windows:");
        for (const xcb_window_t window : session.managedWindows()) {
            const QRect frame = session.frame(window);
            text += QStringLiteral(" %1 (%2x%3)").arg(window).arg(frame.width()).arg(frame.height());
        }
        return text.toStdString();
    }

    void pointerTo(QPoint p) {
        session.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }

    DesktopSession session;
};

}  // namespace

TEST_F(Desktop, theFloatingCardMovesOnlyWhileTheButtonIsHeldAndItsFrameStaysOnTheScreen) {
    ASSERT_TRUE(startWithWindow(QStringLiteral("prompter.mode=floating\n"))) << "the program did not show its window";
    // The start/stop hotkey opens the prompter, here as the floating card.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+Return")});
    std::optional<xcb_window_t> card;
    ASSERT_TRUE(waitUntil([&] { return (card = session.windowOfSize(kFloatingCard)).has_value(); }, 10000));
    // On a busy machine the card may be mapped where the window manager puts it before it is
    // moved to its place, centred across the top of the screen, even a second or more later:
    // the drag starts from that place, once the frame holds still there (the same frame twice,
    // half a second apart).
    ASSERT_TRUE(waitUntil([&] { return std::abs(session.frame(*card).center().x() - 1920 / 2) <= 1; }, 10000))
        << "the card did not come to the middle of the screen: " << session.frame(*card).x();
    QRect start = session.frame(*card);
    for (int tries = 0; tries < 20; ++tries) {
        waitUntil([] { return false; }, 500);
        const QRect now = session.frame(*card);
        if (now == start) break;
        start = now;
    }

    // Press in the middle of the card and drag it 200 points right and 200 down in small steps.
    const QPoint grip = start.center() + QPoint(0, 20);
    pointerTo(grip);
    session.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The program hands the drag to the window manager when it sees the first move, and the
    // window manager takes the pointer where it is then: the first small step is given time to
    // arrive alone, or a quick run of steps reaches the program as one far move.
    waitUntil([] { return false; }, 300);
    pointerTo(grip + QPoint(10, 10));
    waitUntil([] { return false; }, 300);
    for (int step = 2; step <= 20; ++step) pointerTo(grip + QPoint(10 * step, 10 * step));
    waitUntil([&] { return session.frame(*card).topLeft() == start.topLeft() + QPoint(200, 200); }, 3000);
    session.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    waitUntil([] { return false; }, 300);
    const QRect dropped = session.frame(*card);
    EXPECT_EQ(dropped.size(), kFloatingCard);
    // It followed the pointer and never overshot it; on a busy machine the window manager may
    // start the move a few steps late, so the card can end somewhat short of the full 200.
    const QPoint moved = dropped.topLeft() - start.topLeft();
    EXPECT_TRUE(moved.x() >= 120 && moved.x() <= 220 && moved.y() >= 120 && moved.y() <= 220)
        << "card moved by " << moved.x() << "," << moved.y();

    // With the button up the card stays where it was dropped.
    pointerTo(grip + QPoint(500, 400));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(session.frame(*card), dropped);

    // What was saved is the frame on the screen.
    QSettings saved(session.settingsFile(), QSettings::IniFormat);
    const QStringList parts = saved.value(QStringLiteral("NSWindow Frame CadenzoFloatingPrompter")).toString().split(u' ');
    ASSERT_EQ(parts.size(), 4);
    const QRectF frame(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
    EXPECT_TRUE(QRectF(0, 0, 1920, 1080).contains(frame.center()));
    EXPECT_EQ(frame.size(), QSizeF(kFloatingCard));
}

TEST_F(Desktop, aSecondCopyRestoresAndRaisesTheMinimisedFirstCopy) {
    const auto window = startWithWindow(QString());
    ASSERT_TRUE(window) << "the program did not show its window";
    // A first launch also opens the onboarding, which the window manager raises with the library
    // window it belongs to: wait for it, then ask until the library window stays minimised.
    ASSERT_TRUE(waitUntil([&] { return session.windowOfSize(kOnboarding).has_value(); }, 20000)) << "the first launch showed no onboarding";
    ASSERT_TRUE(waitUntil([&] {
        if (session.wmState(*window) == 3) return true;
        session.xdotool({QStringLiteral("windowminimize"), QString::number(*window)});
        return waitUntil([&] { return session.wmState(*window) == 3; }, 500);
    }, 20000)) << "openbox did not minimise the window; " << windowsOnScreen();

    ASSERT_TRUE(session.startProgram());
    ASSERT_TRUE(session.secondCopy().waitForFinished(20000));
    EXPECT_EQ(session.secondCopy().exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return session.wmState(*window) == 1; }, 20000)) << "the first copy's window stayed minimised";
    EXPECT_EQ(session.program().state(), QProcess::Running);
}

// The window manager and the dock match the window to the installed desktop entry by its class
// and show the program's own icon.
TEST_F(Desktop, theLibraryWindowHasTheClassTheDesktopEntryNamesAndTheProgramsIcon) {
    QFile entry(TestSupport::sourceFolder() + QStringLiteral("/Resources/Desktop/com.quorvandel.cadenzo.desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QByteArray startupClass;
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass=")) startupClass = line.mid(int(strlen("StartupWMClass=")));
    ASSERT_FALSE(startupClass.isEmpty());

    const auto window = startWithWindow(QString());
    ASSERT_TRUE(window) << "the program did not show its window";
    // WM_CLASS: the instance name, then the class, each ended by a zero byte.
    const QList<QByteArray> wmClass = session.property(*window, "WM_CLASS").split('\0');
    ASSERT_GE(wmClass.size(), 2);
    EXPECT_EQ(wmClass[1], startupClass);
    // _NET_WM_ICON: width, height and the pixels of one size after the other. The first is
    // the program's own icon (a window manager may put a stock icon on a window without one).
    const QByteArray icon = session.property(*window, "_NET_WM_ICON");
    ASSERT_GT(icon.size(), 8) << "the window has no icon";
    const auto* words = reinterpret_cast<const uint32_t*>(icon.constData());
    const int side = int(words[0]);
    ASSERT_TRUE(side > 0 && side <= 512 && words[1] == words[0] && icon.size() >= (2 + side * side) * 4) << side;
    const QImage own = QIcon(QStringLiteral(":/Desktop/com.quorvandel.cadenzo.svg"))
                           .pixmap(side, side)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32)
                           .scaled(side, side);
    int differing = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb shown = words[2 + y * side + x];
            const QRgb drawn = own.pixel(x, y);
            if (std::abs(qRed(shown) - qRed(drawn)) + std::abs(qGreen(shown) - qGreen(drawn)) + std::abs(qBlue(shown) - qBlue(drawn)) +
                    std::abs(qAlpha(shown) - qAlpha(drawn)) > 16)
                ++differing;
        }
    EXPECT_LT(differing, side * side / 20) << "of " << side * side << " pixels";
}

TEST_F(Desktop, ctrlCommaOpensTheSettingsAndCtrlQThenQuitsThroughTheSaveOfEveryScript) {
    const auto window = startWithWindow(QString());
    ASSERT_TRUE(window) << "the program did not show its window";
    const QString scripts = session.home + QStringLiteral("/data/Cadenzo/Scripts");
    QStringList files;
    ASSERT_TRUE(waitUntil([&] { return (files = QDir(scripts).entryList({QStringLiteral("*.json")}, QDir::Files)).size() == 1; }, 20000));
    ASSERT_TRUE(QFile::remove(scripts + u'/' + files.first()));

    // A first launch also opens the onboarding; on a busy machine it may come up late, so wait
    // for it (and for the library window to hold the keyboard again) before pressing the keys.
    ASSERT_TRUE(waitUntil([&] { return session.windowOfSize(kOnboarding).has_value(); }, 20000)) << "the first launch showed no onboarding";

    // Ctrl+, in the library window brings up the settings window, which takes the keyboard. The
    // window manager may still hand the keyboard to the onboarding after it came up (its request
    // to be active can arrive late), and the keys then go there: the library window is made
    // active again and the keys pressed again until the settings window shows.
    const qsizetype windows = session.managedWindows().size();
    const auto holdsKeyboard = [&] { return activeWindow() == QString::number(*window); };
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
        ASSERT_TRUE(waitUntil([&] {
            if (holdsKeyboard()) return true;
            session.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)});
            return false;
        }, 20000)) << windowsOnScreen();
        session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        shown = waitUntil([&] { return session.managedWindows().size() == windows + 1; }, 5000);
    }
    ASSERT_TRUE(shown) << "Ctrl+, showed no settings window; " << windowsOnScreen();
    const xcb_window_t settings = session.managedWindows().last();
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == QString::number(settings); }, 5000)) << windowsOnScreen();

    // Quit works from there too.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(session.program().waitForFinished(20000)) << "Ctrl+Q did not quit";
    EXPECT_EQ(session.program().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session.program().exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(scripts + u'/' + files.first()));
}

// A keyboard user sees where the focus goes: each Tab through the library window's controls
// changes what the window shows, as the focus ring moves on to the next control.
TEST_F(Desktop, eachTabInTheLibraryWindowShowsWhereTheFocusWent) {
    const auto window = startWithWindow(QStringLiteral("onboarding.done=true\n"));
    ASSERT_TRUE(window) << "the program did not show its window";
    ASSERT_TRUE(waitUntil([&] {
        if (activeWindow() == QString::number(*window)) return true;
        session.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)});
        return false;
    }, 20000)) << windowsOnScreen();
    const QRect frame = session.frame(*window);
    // Pixels that differ clearly, not by a shade.
    const auto changed = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                count += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 48;
            }
        return count;
    };
    // The opening plays over the window first: wait until it has gone (the practice script's white
    // page shows in the middle of the window) and the window stands still.
    QImage before = session.picture(frame);
    ASSERT_FALSE(before.isNull());
    int still = 0;
    ASSERT_TRUE(waitUntil([&] {
        QImage now = session.picture(frame);
        const bool page = QColor(now.pixel(now.width() / 2, now.height() / 2)).lightness() > 240;
        still = page && now == before ? still + 1 : 0;
        before = now;
        return still >= 20;
    }, 30000)) << "the library never came out from under the opening";
    for (int press = 1; press <= 6; ++press) {
        session.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        QImage after;
        EXPECT_TRUE(waitUntil([&] { return changed(before, after = session.picture(frame)) >= 100; }, 5000))
            << "nothing showed where Tab number " << press << " took the focus";
        before = after;
    }
}
