#include "AppModel.h"

#include "ScriptPin.h"

#include "Platform/LocalizedError.h"
#include "Platform/Localization.h"
#include "Scripts/ScriptImporter.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

AppModel::AppModel(std::shared_ptr<ScriptStore> store, Services services, QObject* parent)
    : QObject(parent), m_clock(std::move(services.clock)), m_dialogs(std::move(services.dialogs)) {
    if (!m_dialogs) m_dialogs = makeSystemFileDialogs();
    std::shared_ptr<CameraProbe> probe = services.cameraProbe ? services.cameraProbe : makeSystemCameraProbe();
    std::shared_ptr<AudioBackend> audio = services.audio ? services.audio : std::shared_ptr<AudioBackend>(makeSystemAudioBackend());

    m_searchFocusRequest = 0;
    m_meeting = std::make_unique<MeetingAwareness>(std::move(probe), m_clock);
    m_shownForMeeting = false;
    m_library = std::make_unique<LibraryModel>(std::move(store), m_clock);
    m_voice = std::make_unique<VoiceInput>(std::move(audio), m_clock);

    if (!m_library->selection() && !m_library->scripts().isEmpty()) {
        m_library->setSelection(m_library->scripts().first().id);
    }
}

AppModel::~AppModel() = default;

void AppModel::setSearchFocusRequest(int value) {
    if (value == m_searchFocusRequest) return;
    m_searchFocusRequest = value;
    emit searchFocusRequestChanged(value);
}

void AppModel::selectScript(const QUuid& id) { m_library->setSelection(id); }

std::optional<QUuid> AppModel::meetingScriptChoice() const {
    const QUuid lastShown(QSettings().value(QStringLiteral("prompter.lastShownScript")).toString());
    const QDateTime now = m_clock->wallNow();
    const std::optional<ScriptPin> pin = ScriptPin::load();
    const std::optional<QUuid> selection = m_library->selection();

    const auto holds = [this](const QUuid& id) {
        for (const Script& script : m_library->scripts()) {
            if (script.id == id) return true;
        }
        return false;
    };
    if (pin && pin->start <= now && now < pin->end && holds(pin->scriptID)) return pin->scriptID;
    if (!lastShown.isNull() && holds(lastShown)) return lastShown;
    return selection;
}

QString AppModel::samplePracticeBody() { return Localization::text(QStringLiteral("sample.practice.body")); }

void AppModel::addSampleScriptIfEmpty() {
    if (!m_library->scripts().isEmpty()) return;
    const QDateTime now = m_clock->wallNow();
    Script script;
    script.id = QUuid::createUuid();
    script.title = Localization::text(QStringLiteral("sample.practice.title"));
    script.body = samplePracticeBody();
    // The Hebrew practice text reads right to left; the English one, used when the interface
    // is in English, left to right.
    script.direction = Localization::language() == QStringLiteral("he") ? TextDirection::rtl : TextDirection::ltr;
    script.createdAt = now;
    script.updatedAt = now;
    m_library->add(script);
}

void AppModel::importScripts() {
    const QStringList files =
        m_dialogs->chooseFilesToOpen(ScriptImporter::importableExtensions(), Localization::text(QStringLiteral("import.panel.message")));
    if (files.isEmpty()) return;
    importFiles(files);
}

void AppModel::importFiles(const QStringList& filePaths) {
    const QStringList failures = m_library->importFiles(filePaths);
    if (failures.isEmpty()) return;
    m_dialogs->showAlert(Localization::text(QStringLiteral("import.failed.title")), failures.join(QLatin1Char('\n')));
}

void AppModel::exportScript(ScriptExport::Format format) {
    const std::optional<Script> script = m_library->selectedScript();
    if (!script) return;
    const QString extension = ScriptExport::fileExtension(format);
    const std::optional<QString> path =
        m_dialogs->chooseFileToSave(extension, script->displayTitle() + QLatin1Char('.') + extension);
    if (!path) return;
    QString failure;
    try {
        const QByteArray bytes = ScriptExport::data(*script, format);
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            failure = file.errorString();
        }
    } catch (const LocalizedError& error) {
        failure = error.localizedDescription();
    }
    if (failure.isEmpty()) return;
    m_dialogs->showAlert(Localization::format(QStringLiteral("export.failed %@"), QFileInfo(*path).fileName()), failure);
}
