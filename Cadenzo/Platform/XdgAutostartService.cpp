#include "AppPaths.h"
#include "AtomicFile.h"
#include "LoginItemService.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// One argument of a desktop entry's Exec key: quoted, with the characters the quoting
// reserves escaped, then with backslashes escaped again for the string value itself, and
// "%" doubled so it is not read as a field code.
QString execArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A string value of a desktop entry: a backslash is the one character to escape in a path
// without control characters.
QString stringValue(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// Whether an Exec value starts `program` with no arguments: quoted as execArgument() writes it,
// or bare when the path holds nothing that would need quoting.
bool execNames(const QString& exec, const QString& program) {
    static const QRegularExpression plainPath(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (program.isEmpty()) return false;
    return exec == execArgument(program) || (exec == program && plainPath.match(program).hasMatch());
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

class XdgAutostartService final : public LoginItemService {
public:
    explicit XdgAutostartService(QString programPath) : m_programPath(std::move(programPath)) {}

    int status() override {
        QFile file(autostartEntryPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return kNotRegistered;
        QTextStream in(&file);
        bool inMainGroup = false;
        bool namesProgram = false;
        bool triesProgram = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inMainGroup = line == QLatin1String("[Desktop Entry]");
                continue;
            }
            if (!inMainGroup) continue;
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            const QString value = line.section(QLatin1Char('='), 1).trimmed();
            if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return kNotRegistered;
            if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
                return kNotRegistered;
            if (key == QLatin1String("Exec")) namesProgram = execNames(value, m_programPath);
            if (key == QLatin1String("TryExec")) triesProgram = !m_programPath.isEmpty() && value == stringValue(m_programPath);
        }
        // An entry without TryExec (as earlier versions wrote it) counts as another's, so the
        // next registration writes it anew with one.
        return namesProgram && triesProgram ? kEnabled : kOtherProgram;
    }

    bool registerApp(QString* error) override {
        const QString path = autostartEntryPath();
        if (m_programPath.isEmpty() || !m_programPath.startsWith(QLatin1Char('/')) || hasControlCharacter(m_programPath))
            return fail(error, QStringLiteral("the program path \"%1\" cannot start at login").arg(m_programPath));
        const QString folder = path.section(QLatin1Char('/'), 0, -2);
        if (!AppPaths::ensureFolder(folder)) return fail(error, QStringLiteral("cannot create %1").arg(folder));

        const QString entry = QStringLiteral(
                                  "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Cadenzo\n"
                                  "Exec=%1\n"
                                  "TryExec=%2\n"
                                  "Icon=%3\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                                  .arg(execArgument(m_programPath), stringValue(m_programPath),
                                       QLatin1String(AppPaths::kDesktopID));
        if (const auto failure = AtomicFile::write(path, entry.toUtf8())) return fail(error, failure->description());
        return true;
    }

    bool unregisterApp(QString* error) override {
        const QString path = autostartEntryPath();
        QFile file(path);
        if (!file.exists() || file.remove()) return true;
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
    }

private:
    static bool fail(QString* error, const QString& reason) {
        if (error) *error = reason;
        return false;
    }

    QString m_programPath;
};

}  // namespace

QString autostartEntryPath() {
    return AppPaths::configHome() + QStringLiteral("/autostart/") + QLatin1String(AppPaths::kDesktopID) + QStringLiteral(".desktop");
}

std::shared_ptr<LoginItemService> makeSystemLoginItemService(const QString& programPath) {
    return std::make_shared<XdgAutostartService>(programPath);
}
