/*
 * Describes the Whisper models the program can use and tracks their state on disk and in the
 * settings. The catalogue is rebuilt on each call, so a changed repository setting shows up in the
 * next lookup, and folder paths are derived from the repository ids. A model counts as downloaded
 * when its files exist, and as prepared once a pipeline has been loaded from them under the
 * current kernel version; prepare() does such a trial load on a worker thread. The end of the file
 * turns engine names from the log into text for the interface, using the same catalogue.
 */
#include "WhisperModel.h"

#include "Platform/AppPaths.h"
#include "Platform/Localization.h"
#include "Platform/WhisperRuntime.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

const QString kHubKey = QStringLiteral("models.hub");
const QString kDefaultHub = QStringLiteral("https://huggingface.co");

// A setting that is missing or holds only spaces gives the fallback.
QString repositorySetting(const QString& id, const QString& fallback) {
    const QString value = QSettings().value(QStringLiteral("models.repo.") + id).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

// Display name of a locale code such as "he-IL" in the interface language; the code itself when
// the system knows no name for it.
QString localeDisplayName(const QString& code) {
    if (code.isEmpty()) return code;
    // ICU separates language and region with an underscore, so "he-IL" is passed as "he_IL".
    const icu::Locale locale(code.toUtf8().replace('-', '_').constData());
    const icu::Locale display(Localization::language().toUtf8().constData());
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    if (name.isEmpty()) return code;
    // Both string types hold UTF-16, so the units are copied as they are. The length is passed
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}

}  // namespace

// The names are lookup keys as well: engineDisplayName() finds a model by its exact name. The two
// large models take their tokenizer from a repository other than their default one, so they need
// two folders on disk, while "small" by default needs one.
QList<WhisperModel> WhisperModel::all() {
    return {
        {QStringLiteral("ivrit-turbo"), QStringLiteral("ivrit.ai large-v3-turbo (Hebrew)"),
         repositorySetting(QStringLiteral("ivrit-turbo"), QStringLiteral("ivrit-ai/whisper-large-v3-turbo")), QString(),
         QStringLiteral("openai/whisper-large-v3"), 1620},
        {QStringLiteral("large-v3-turbo"), QStringLiteral("Whisper large-v3-turbo"),
         repositorySetting(QStringLiteral("large-v3-turbo"), QStringLiteral("openai/whisper-large-v3-turbo")), QString(),
         QStringLiteral("openai/whisper-large-v3"), 1620},
        {QStringLiteral("small"), QStringLiteral("Whisper small"),
         repositorySetting(QStringLiteral("small"), QStringLiteral("openai/whisper-small")), QString(),
         QStringLiteral("openai/whisper-small"), 970},
    };
}

// Compares ids exactly, including case; an unknown id gives no model.
std::optional<WhisperModel> WhisperModel::withId(const QString& id) {
    for (const WhisperModel& model : all())
        if (model.id == id) return model;
    return std::nullopt;
}

std::optional<WhisperModel> whisperModel(TrackingEngineChoice choice) { return WhisperModel::withId(choice.rawValue()); }

QString WhisperModel::hubAddress() {
    QString value = QSettings().value(kHubKey).toString().trimmed();
    if (value.isEmpty()) value = kDefaultHub;
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

QString WhisperModel::modelsDirectory() { return AppPaths::applicationDataFolder() + QStringLiteral("/Models"); }

// Flattens owner and name into one folder level: "openai/whisper-small" becomes
// "Models/openai__whisper-small" under the application data.
QString WhisperModel::repositoryFolder(const QString& repositoryId) {
    QString name = repositoryId;
    name.replace(QLatin1Char('/'), QStringLiteral("__"));
    return modelsDirectory() + QLatin1Char('/') + name;
}

QString WhisperModel::modelFolder() const {
    const QString base = repositoryFolder(repo);
    return folder.isEmpty() ? base : base + QLatin1Char('/') + folder;
}

QString WhisperModel::tokenizerFolder() const { return repositoryFolder(tokenizerRepo); }

// Looks only at whether the files exist, not at their size or content. Whether they load is found
// out by making a pipeline.
bool WhisperModel::isDownloaded() const {
    const QString model = modelFolder() + QLatin1Char('/');
    if (!QFileInfo::exists(model + QStringLiteral("model.safetensors"))) return false;
    if (!QFileInfo::exists(model + QStringLiteral("config.json"))) return false;
    return QFileInfo::exists(tokenizerFolder() + QStringLiteral("/tokenizer.json"));
}

QString versionTriple(const QString& release) {
    // Anchored at the start, with the second and third numbers optional, so whatever follows the
    // leading numbers is ignored.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = leading.match(release.trimmed());
    QStringList parts;
    for (int group = 1; group <= 3; ++group) {
        const QString number = match.hasMatch() ? match.captured(group) : QString();
        // Going through a number drops leading zeros. "5.10" gives 5.10.0 and "6.08.1" gives
        // 6.8.1; a text that does not begin with a digit gives 0.0.0.
        parts << (number.isEmpty() ? QStringLiteral("0") : QString::number(number.toLongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

QString systemVersionForModels() { return versionTriple(QSysInfo::kernelVersion()); }

// For "small" on kernel 6.1.0 the key is "models.prepared.small.6.1.0". After a kernel update the
// key differs, so the model reads as not prepared until it is marked again; the old entry stays in
// the settings.
QString WhisperModel::preparedKey() const {
    return QStringLiteral("models.prepared.") + id + QLatin1Char('.') + systemVersionForModels();
}

bool WhisperModel::isPrepared() const { return QSettings().value(preparedKey(), false).toBool(); }

void WhisperModel::markPrepared() const {
    QSettings settings;
    settings.setValue(preparedKey(), true);
}

// Does not ask isDownloaded() first: an exception from making the pipeline is what reports a
// failure. The flag is set after the check for that, so a throw skips it.
QCoro::Task<void> WhisperModel::prepare(std::shared_ptr<WhisperRuntime> runtime) const {
    const WhisperModel self = *this;  // the caller's value may be gone when the load ends
    WhisperPipelineConfiguration configuration;
    configuration.modelFolder = modelFolder().toStdString();
    configuration.tokenizerFolder = tokenizerFolder().toStdString();
    // The pipeline is made and dropped on a worker thread; only the outcome comes back.
    // (The future is made in its own statement: temporaries inside a co_await expression are
    // not safe with every compiler.)
    QFuture<std::optional<std::string>> load = QtConcurrent::run([runtime, configuration]() -> std::optional<std::string> {
        try {
            runtime->createPipeline(configuration);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    const std::optional<std::string> failure = co_await load;
    if (failure) throw WhisperRuntimeError(*failure);
    self.markPrepared();
}

// The catalogue is tried before the prefixes, and only the Hebrew model gets a localised name
// there. For "Apple Speech (he-IL)" the code "he-IL" is captured, spelled out as a locale name and
// put into the localised text.
QString engineDisplayName(const QString& name) {
    for (const WhisperModel& model : WhisperModel::all()) {
        if (model.name != name) continue;
        if (model.id == QLatin1String("ivrit-turbo")) return Localization::text(QStringLiteral("model.ivritTurbo"));
        return name;
    }
    // No closing bracket is required, so more text may follow the code inside the brackets.
    // Without a match the locale stays empty.
    static const QRegularExpression localeCode(QStringLiteral("\\(([a-z]{2}-[A-Z]{2})"));
    const auto match = localeCode.match(name);
    const QString locale = localeDisplayName(match.hasMatch() ? match.captured(1) : QString());
    if (name.startsWith(QLatin1String("Apple Speech")))
        return Localization::format(QStringLiteral("engine.apple %@"), locale);
    if (name.startsWith(QLatin1String("SpeechAnalyzer Dictation")))
        return Localization::format(QStringLiteral("engine.dictation %@"), locale);
    return name;
}
