// saveSoak: the library's saves against kill -9.
//
// The program starts itself again as an editor: a library model on a script folder, with the
// real clock and the real disk, that edits its scripts (half the editors type without any pause
// the save delay would notice, the others pause now and then; now and then a script is deleted
// and a new one made) and reports every edit, with the moment it returned, on a pipe. The soak kills the editor with SIGKILL at a random moment, then checks
// the folder:
//   - every "<ID>.json" file must read as a script (no unreadable file);
//   - once the folder has been loaded, no temporary of a killed save may remain;
//   - every script must hold an edit at least as new as the newest one made 2 s or more
//     before the kill, and a deleted script must stay deleted.
// The next round starts a new editor on the same folder. The figures are printed at the end;
// the exit status is 0 only when all three counts of faults are 0.

#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Scripts/JSONScriptStore.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptCoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kReportFd = 3;  // the editor's report pipe
constexpr double kEditAgeSeconds = 2.0;
constexpr int kScripts = 4;

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What an edit wrote: "r<round> v<version>" on the first line of the body.
struct Stamp {
    int round = -1;
    int version = -1;
    auto operator<=>(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const QString& body) {
    const QString first = body.section(QLatin1Char('\n'), 0, 0);
    const QStringList parts = first.split(QLatin1Char(' '));
    if (parts.size() != 2 || !parts[0].startsWith(u'r') || !parts[1].startsWith(u'v')) return std::nullopt;
    bool roundOk = false, versionOk = false;
    Stamp stamp {parts[0].mid(1).toInt(&roundOk), parts[1].mid(1).toInt(&versionOk)};
    if (!roundOk || !versionOk) return std::nullopt;
    return stamp;
}

void report(const std::string& line) {
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t wrote = ::write(kReportFd, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------
// The editor: edits until it is killed.

int runEditor(const QString& folder, int round, unsigned seed) {
    int argc = 1;
    char name[] = "saveSoak-editor";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::mt19937 random(seed);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    auto store = std::make_shared<JSONScriptStore>(folder);
    LibraryModel library(store, systemClock());
    int version = 0;
    const auto body = [&] {
        QString text = QStringLiteral("r%1 v%2\n").arg(round).arg(++version);
        const int length = uniform(100, 30000);
        text.reserve(text.size() + length);
        for (int i = 0; i < length; ++i) text += QChar(i % 61 == 60 ? u'\n' : char16_t(u'a' + uniform(0, 25)));
        return text;
    };
    const auto addScript = [&] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Script script {QUuid::createUuid(), QStringLiteral("soak"), body(), TextDirection::ltr, {}, now, now};
        library.add(script);
        report("A " + ScriptCoding::canonicalId(script.id).toStdString() + " " + std::to_string(round) + " " +
               std::to_string(version) + " " + std::to_string(monotonicNs()));
    };
    while (library.scripts().size() < kScripts) addScript();
    report("R");

    const bool steady = uniform(0, 1) == 0;
    QUuid focus = library.scripts().first().id;
    QTimer timer;
    timer.setSingleShot(true);
    std::function<void()> tick = [&] {
        const int roll = uniform(0, 99);
        if (roll < 2 && library.scripts().size() > 1) {
            // A deletion, and a new script in its place.
            const QUuid gone = library.scripts()[uniform(0, int(library.scripts().size()) - 1)].id;
            library.deleteScript(gone);
            report("D " + ScriptCoding::canonicalId(gone).toStdString() + " " + std::to_string(monotonicNs()));
            addScript();
            focus = library.scripts().first().id;
        } else {
            if (roll < 15) focus = library.scripts()[uniform(0, int(library.scripts().size()) - 1)].id;
            library.updateBody(focus, body());
            report("E " + ScriptCoding::canonicalId(focus).toStdString() + " " + std::to_string(round) + " " +
                   std::to_string(version) + " " + std::to_string(monotonicNs()));
        }
        // Half the editors type without a pause the save delay would notice; the others
        // pause now and then.
        timer.start(!steady && uniform(0, 9) == 0 ? uniform(400, 1200) : uniform(20, 350));
    };
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(0);
    return application.exec();
}

// ---------------------------------------------------------------------------------------------
// The soak.

struct Edit {
    Stamp stamp;
    qint64 atNs = 0;
};

struct Figures {
    int rounds = 0;
    long edits = 0;
    long deletions = 0;
    int killsLeavingATemporary = 0;
    int unreadableFiles = 0;
    int staleTemporaries = 0;
    int lostEdits = 0;
    int resurrected = 0;
    double oldestUnwrittenSeconds = 0;  // the oldest edit not yet on the disk at a kill
};

pid_t spawnEditor(const QString& program, const QString& folder, int round, unsigned seed, int& reports) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], kReportFd);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {program.toStdString(), "--editor", QFile::encodeName(folder).toStdString(),
                                     std::to_string(round), std::to_string(seed)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    reports = pipe[0];
    return pid;
}

// Reads report lines until `deadlineNs` (or, with none, until the pipe ends).
void readReports(int fd, std::string& pending, std::optional<qint64> deadlineNs, const std::function<void(const std::string&)>& line) {
    for (;;) {
        int timeoutMs = -1;
        if (deadlineNs) {
            const qint64 left = *deadlineNs - monotonicNs();
            if (left <= 0) return;
            timeoutMs = int(left / 1000000) + 1;
        }
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            if (deadlineNs) continue;
            return;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            line(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

bool soakRound(const QString& program, const QString& folder, int round, std::mt19937& random, Figures& figures) {
    int reports = -1;
    const qint64 startNs = monotonicNs();
    const pid_t editor = spawnEditor(program, folder, round, unsigned(random()), reports);
    if (editor <= 0) {
        std::cerr << "cannot start the editor\n";
        return false;
    }
    std::map<QString, std::vector<Edit>> edits;  // by script id
    std::map<QString, qint64> deleted;          // by script id: when the deletion returned
    std::string pending;
    const auto take = [&](const std::string& text) {
        const QStringList parts = QString::fromStdString(text).split(QLatin1Char(' '));
        if ((parts[0] == u"E" || parts[0] == u"A") && parts.size() == 5) {
            edits[parts[1]].push_back({{parts[2].toInt(), parts[3].toInt()}, parts[4].toLongLong()});
            ++figures.edits;
        } else if (parts[0] == u"D" && parts.size() == 3) {
            deleted[parts[1]] = parts[2].toLongLong();
            ++figures.deletions;
        }
    };
    const qint64 killAtNs = startNs + qint64(std::uniform_real_distribution<double>(0.2, 4.0)(random) * 1e9);
    readReports(reports, pending, killAtNs, take);
    const qint64 killedNs = monotonicNs();
    ::kill(editor, SIGKILL);
    ::waitpid(editor, nullptr, 0);
    readReports(reports, pending, std::nullopt, take);  // what was reported before the kill
    ::close(reports);

    // The folder as the kill left it.
    QDir dir(folder);
    bool leftATemporary = false;
    std::map<QString, Stamp> onDisk;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (AtomicFile::temporaryTarget(name)) {
            leftATemporary = true;
            continue;
        }
        if (!name.endsWith(QStringLiteral(".json"))) continue;
        QFile file(dir.filePath(name));
        const std::optional<Script> script =
            file.open(QIODevice::ReadOnly) ? ScriptCoding::decode(file.readAll()) : std::optional<Script>();
        const std::optional<Stamp> stamp = script ? stampOf(script->body) : std::nullopt;
        if (!stamp) {
            ++figures.unreadableFiles;
            std::cout << "round " << round << ": unreadable file " << name.toStdString() << '\n';
            continue;
        }
        onDisk[name.chopped(5)] = *stamp;
    }
    if (leftATemporary) ++figures.killsLeavingATemporary;

    // Loading the folder removes the temporaries of killed saves.
    JSONScriptStore(folder).load();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!AtomicFile::temporaryTarget(name)) continue;
        ++figures.staleTemporaries;
        std::cout << "round " << round << ": temporary left after loading: " << name.toStdString() << '\n';
    }

    const qint64 oldEnoughNs = killedNs - qint64(kEditAgeSeconds * 1e9);
    for (const auto& [id, list] : edits) {
        const auto gone = deleted.find(id);
        const auto disk = onDisk.find(id);
        if (gone != deleted.end()) {
            if (disk != onDisk.end()) {
                ++figures.resurrected;
                std::cout << "round " << round << ": deleted script " << id.toStdString() << " is back\n";
            }
            continue;
        }
        std::optional<Stamp> required;
        for (const Edit& edit : list)
            if (edit.atNs <= oldEnoughNs) required = std::max(required.value_or(Stamp {}), edit.stamp);
        const Stamp written = disk == onDisk.end() ? Stamp {} : disk->second;
        if (required && written < *required) {
            ++figures.lostEdits;
            std::cout << "round " << round << ": " << id.toStdString() << " holds r" << written.round << " v"
                      << written.version << ", an edit 2 s old or more made r" << required->round << " v" << required->version
                      << '\n';
        }
        for (const Edit& edit : list) {
            if (!(written < edit.stamp)) continue;
            figures.oldestUnwrittenSeconds = std::max(figures.oldestUnwrittenSeconds, (killedNs - edit.atNs) / 1e9);
            break;  // the oldest unwritten one of this script
        }
    }
    ++figures.rounds;
    return true;
}

int runSoak(const QStringList& arguments) {
    int rounds = 200;
    unsigned seed = std::random_device {}();
    QString folder;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--rounds") rounds = arguments[i + 1].toInt();
        else if (arguments[i] == u"--seed") seed = arguments[i + 1].toUInt();
        else if (arguments[i] == u"--folder") folder = arguments[i + 1];
    }
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/cadenzo-soak-XXXXXX"));
    if (folder.isEmpty()) folder = temporary.path() + QStringLiteral("/Scripts");
    QDir().mkpath(folder);
    std::cout << "saveSoak: " << rounds << " kills, seed " << seed << ", folder " << folder.toStdString() << std::endl;

    std::mt19937 random(seed);
    Figures figures;
    const auto begin = std::chrono::steady_clock::now();
    const QString program = QCoreApplication::applicationFilePath();
    for (int round = 0; round < rounds; ++round) {
        if (!soakRound(program, folder, round, random, figures)) return 2;
        if ((round + 1) % 20 == 0) std::cout << "  " << round + 1 << " kills" << std::endl;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::cout << "kills:                                  " << figures.rounds << '\n'
              << "edits reported:                         " << figures.edits << '\n'
              << "deletions reported:                     " << figures.deletions << '\n'
              << "kills that left a temporary behind:     " << figures.killsLeavingATemporary << '\n'
              << "unreadable files:                       " << figures.unreadableFiles << '\n'
              << "temporaries left after loading:         " << figures.staleTemporaries << '\n'
              << "edits lost that were 2 s old or more:   " << figures.lostEdits << '\n'
              << "deleted scripts that came back:         " << figures.resurrected << '\n'
              << "oldest edit not yet written at a kill:  " << figures.oldestUnwrittenSeconds << " s\n"
              << "time:                                   " << seconds << " s" << std::endl;
    return figures.unreadableFiles == 0 && figures.staleTemporaries == 0 && figures.lostEdits == 0 && figures.resurrected == 0
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--editor")
        return runEditor(QFile::decodeName(argv[2]), std::atoi(argv[3]), unsigned(std::strtoul(argv[4], nullptr, 10)));
    QCoreApplication application(argc, argv);
    return runSoak(QCoreApplication::arguments());
}
