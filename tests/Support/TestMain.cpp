#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/ToolkitTranslations.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace {

// The process-wide state of the interface that tests change for themselves: the layout
// direction, the interface language and Qt's own translations. After every test it goes back to
// what the test main set up, whatever the test left, so each test starts from the same state and
// the outcome never depends on the tests that ran before it in the same process.
class InterfaceStateGuard final : public ::testing::EmptyTestEventListener {
public:
    InterfaceStateGuard() : m_direction(QGuiApplication::layoutDirection()), m_language(Localization::language()) {}

    void OnTestEnd(const ::testing::TestInfo&) override {
        QGuiApplication::setLayoutDirection(m_direction);
        Localization::setLanguage(m_language);
        // The test main installs none of Qt's translations.
        ToolkitTranslations::load(QStringLiteral("en"));
    }

private:
    const Qt::LayoutDirection m_direction;
    const QString m_language;
};

}  // namespace

int main(int argc, char** argv) {
    // Side effects that only a real launch may have are skipped under this marker.
    qputenv("XCTestConfigurationFilePath", "cadenzo-tests");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    const QString home = TestSupport::processFolder();
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home + QLatin1Char('/') + QLatin1String(name).toString().toLower();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // The temporary folder is open to every user like the system's own, so tests that drop to an
    // ordinary user still reach the files they made there.
    ::chmod(QFile::encodeName(home).constData(), 0711);
    ::chmod(QFile::encodeName(home + QStringLiteral("/tmpdir")).constData(), 01777);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QCoreApplication::setApplicationName(QStringLiteral("Cadenzo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + QStringLiteral("/settings"));

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new InterfaceStateGuard);
    const int result = RUN_ALL_TESTS();
    // Work a test left posted (a coroutine resumed by its event loop once its stream ended, a
    // deferred delete) runs before the end, as the running program's event loop would run it,
    // so the leak checker of a sanitizer build sees only what is really lost.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
