/*
 * Runs the export dialog as a view of the model's export phase. The form's pickers and checkboxes
 * write through to the project's export settings, while the preset is kept in the sheet until an
 * export starts. Starting asks for a folder, saves the project and hands over to the model, whose
 * phase changes then select the page, progress and failure text. Changes flow both ways between
 * widgets and project, so a flag stops a refresh from being taken for an edit. Cancelling or
 * finishing puts the phase back to idle.
 */
#include "ExportSheet.h"

#include "StudioSheetStyle.h"
#include "SymbolLabel.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

using Phase = StudioModel::ExportPhase;

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

QString text(const char* key) { return Localization::text(QLatin1String(key)); }

// The export in the model: started in `folder` for `preset`, and cancelled.
void startModelExport(StudioModel& model, StudioModel::Preset preset, const QString& folder) {
    model.exportFilm(preset, folder);
}

void cancelModelExport(StudioModel& model) { model.cancelExport(); }

// The prompt serves as both the dialog's title and the label of its accept button. A dismissed
// dialog gives no folder, which the caller takes as a decision not to export.
std::optional<QString> desktopFolderChooser(QWidget* parent, const QString& prompt) {
    QFileDialog dialog(parent, prompt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

QComboBox* picker(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

}  // namespace

// Idle and failed share the form, so a failed export can be started again from the same options
// while the message shows beneath them. The switch has no default, and done leaves it to reach the
// final return.
ExportSheet::Block ExportSheet::block(const StudioModel::ExportPhase& phase) {
    switch (phase.kind) {
    case Phase::Kind::idle:
    case Phase::Kind::failed:
        return Block::form;
    case Phase::Kind::transcribing:
        return Block::transcribing;
    case Phase::Kind::exporting:
        return Block::exporting;
    case Phase::Kind::done:
        break;
    }
    return Block::done;
}

ExportSheet::ExportSheet(StudioModel& model, Services services, QWidget* parent)
    : QDialog(parent), m_model(model), m_services(std::move(services)) {
    // Services left empty get the desktop versions before any button can call them. The bus may
    // stay unset, since revealing files falls back to the session bus.
    if (!m_services.chooseFolder) m_services.chooseFolder = desktopFolderChooser;
    if (!m_services.starter) m_services.starter = makeSystemProcessStarter();
    if (!m_services.motion) m_services.motion = makeSystemMotionPreferences();
    setWindowTitle(text("studio.export.title"));
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);
    // Lets the dialog follow its contents, for example when the failure line appears or goes away.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = new QLabel(text("studio.export.title"), this);
    title->setFont(heebo(20, 500));
    column->addWidget(title);

    auto* blocks = new QWidget(this);
    // Three pages serve the four blocks: transcribing and exporting share the progress page and
    // differ in its label and range.
    m_blocks = new QStackedLayout(blocks);
    column->addWidget(blocks);

    // The options form.
    m_form = new QWidget(blocks);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    auto* pickers = new QFormLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    m_presetPicker = picker(m_form);
    // Entries carry the enum value as item data, and selection goes through that data in both
    // directions, so the order of the entries can change without altering what they mean. The
    // pickers below work the same way.
    for (const auto& [preset, key] : {std::pair{StudioModel::Preset::vertical, "studio.preset.vertical"},
                                      std::pair{StudioModel::Preset::landscape, "studio.preset.landscape"},
                                      std::pair{StudioModel::Preset::square, "studio.preset.square"}})
        m_presetPicker->addItem(text(key), int(preset));
    pickers->addRow(text("studio.export.preset"), m_presetPicker);
    m_loudness = picker(m_form);
    for (const auto& [value, key] : {std::pair{ExportSettings::Loudness::social, "studio.loudness.social"},
                                     std::pair{ExportSettings::Loudness::youtube, "studio.loudness.youtube"},
                                     std::pair{ExportSettings::Loudness::podcast, "studio.loudness.podcast"}})
        m_loudness->addItem(text(key), int(value));
    pickers->addRow(text("studio.export.loudness"), m_loudness);
    m_codec = picker(m_form);
    // The codecs' own names, in every language.
    m_codec->addItem(QStringLiteral("H.264"), int(ExportSettings::Codec::h264));
    m_codec->addItem(QStringLiteral("HEVC"), int(ExportSettings::Codec::hevc));
    pickers->addRow(text("studio.export.codec"), m_codec);
    m_captions = picker(m_form);
    for (const auto& [value, key] : {std::pair{ExportSettings::CaptionStyle::none, "studio.captions.none"},
                                     std::pair{ExportSettings::CaptionStyle::clean, "studio.captions.clean"},
                                     std::pair{ExportSettings::CaptionStyle::box, "studio.captions.box"},
                                     std::pair{ExportSettings::CaptionStyle::brand, "studio.captions.brand"}})
        m_captions->addItem(text(key), int(value));
    pickers->addRow(text("studio.export.captions"), m_captions);
    form->addLayout(pickers);
    m_subtitleFiles = new QCheckBox(text("studio.export.subtitleFiles"), m_form);
    m_autoTrim = new QCheckBox(text("studio.export.autoTrim"), m_form);
    m_highPass = new QCheckBox(text("studio.export.highPass"), m_form);
    m_limit1080 = new QCheckBox(text("studio.export.limit1080"), m_form);
    for (QCheckBox* toggle : {m_subtitleFiles, m_autoTrim, m_highPass, m_limit1080}) form->addWidget(toggle);
    auto* hint = new QLabel(text("studio.export.voiceIsolationHint"), m_form);
    hint->setFont(heebo(12, 400));
    hint->setWordWrap(true);
    hint->setEnabled(false);  // the dimmed, secondary style
    form->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    m_formCancel = new QPushButton(text("common.cancel"), m_form);
    // Push buttons in a dialog are auto-default, so a focused one would take over the Return key.
    // Turning this off leaves Return to the button made default for the shown block.
    m_formCancel->setAutoDefault(false);
    m_start = new QPushButton(text("studio.export.start"), m_form);
    buttons->addWidget(m_formCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    form->addLayout(buttons);
    m_blocks->addWidget(m_form);

    // The progress block: transcription (indeterminate) or rendering.
    m_progressBlock = new QWidget(blocks);
    auto* progress = new QVBoxLayout(m_progressBlock);
    progress->setContentsMargins(0, 0, 0, 0);
    m_progressLabel = new QLabel(m_progressBlock);
    m_progress = new QProgressBar(m_progressBlock);
    m_progress->setTextVisible(false);
    m_progressCancel = new QPushButton(text("common.cancel"), m_progressBlock);
    m_progressCancel->setAutoDefault(false);
    progress->addWidget(m_progressLabel);
    progress->addWidget(m_progress);
    progress->addWidget(m_progressCancel, 0, Qt::AlignLeading);
    m_blocks->addWidget(m_progressBlock);

    // The result.
    m_doneBlock = new QWidget(blocks);
    auto* done = new QVBoxLayout(m_doneBlock);
    done->setContentsMargins(0, 0, 0, 0);
    done->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), text("studio.export.done"), heebo(15, 500),
                                    Tokens::sky.color(), m_doneBlock));
    m_summary = new QLabel(m_doneBlock);
    m_summary->setFont(heebo(14, 400));
    // The summary and the failure message come from the model and are shown literally, so
    // characters such as < are not read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    done->addWidget(m_summary);
    auto* result = new QHBoxLayout;
    m_reveal = new QPushButton(text("studio.export.reveal"), m_doneBlock);
    m_reveal->setAutoDefault(false);
    m_done = new QPushButton(text("common.done"), m_doneBlock);
    result->addWidget(m_reveal);
    result->addStretch(1);
    result->addWidget(m_done);
    done->addLayout(result);
    m_blocks->addWidget(m_doneBlock);

    // Lies in the outer column rather than in the stack, so it can show together with the form.
    m_failure = new QLabel(this);
    m_failure->setFont(heebo(12, 400));
    m_failure->setWordWrap(true);
    m_failure->setTextFormat(Qt::PlainText);
    QPalette failurePalette = m_failure->palette();
    failurePalette.setColor(QPalette::WindowText, Tokens::magenta.color());
    m_failure->setPalette(failurePalette);
    column->addWidget(m_failure);

    // The preset is not part of the export settings, so this handler changes only the sheet and
    // leaves the project alone.
    connect(m_presetPicker, &QComboBox::currentIndexChanged, this,
            [this] { m_preset = StudioModel::Preset(m_presetPicker->currentData().toInt()); });
    connect(m_loudness, &QComboBox::currentIndexChanged, this, [this] {
        editExport([this](ExportSettings& s) { s.loudness = ExportSettings::Loudness(m_loudness->currentData().toInt()); });
    });
    connect(m_codec, &QComboBox::currentIndexChanged, this, [this] {
        editExport([this](ExportSettings& s) { s.codec = ExportSettings::Codec(m_codec->currentData().toInt()); });
    });
    connect(m_captions, &QComboBox::currentIndexChanged, this, [this] {
        editExport([this](ExportSettings& s) { s.captionStyle = ExportSettings::CaptionStyle(m_captions->currentData().toInt()); });
    });
    connect(m_subtitleFiles, &QCheckBox::toggled, this, [this](bool on) { editExport([on](ExportSettings& s) { s.writeSubtitleFiles = on; }); });
    connect(m_autoTrim, &QCheckBox::toggled, this, [this](bool on) { editExport([on](ExportSettings& s) { s.autoTrim = on; }); });
    connect(m_highPass, &QCheckBox::toggled, this, [this](bool on) { editExport([on](ExportSettings& s) { s.highPass = on; }); });
    connect(m_limit1080, &QCheckBox::toggled, this, [this](bool on) { editExport([on](ExportSettings& s) { s.limitTo1080 = on; }); });
    connect(m_formCancel, &QPushButton::clicked, this, &ExportSheet::close);
    connect(m_start, &QPushButton::clicked, this, &ExportSheet::startExport);
    connect(m_progressCancel, &QPushButton::clicked, this, &ExportSheet::cancelExport);
    // The file list is read from the phase at the click, not when the connection is made, so it
    // belongs to the export that has finished.
    connect(m_reveal, &QPushButton::clicked, this, [this] { reveal(m_model.exportPhase().files); });
    connect(m_done, &QPushButton::clicked, this, &ExportSheet::finish);
    connect(&m_model, &StudioModel::exportPhaseChanged, this, &ExportSheet::phaseChanged);
    connect(&m_model, &StudioModel::projectChanged, this, &ExportSheet::projectChanged);

    // The model's signals only announce later changes, so the first state is pulled in by hand.
    // This comes last because the calls use the widgets created above.
    setPreset(StudioModel::Preset::vertical);
    projectChanged();
    phaseChanged();
}

void ExportSheet::setPreset(StudioModel::Preset preset) {
    // Stored directly as well as through the picker, because the picker emits nothing when its
    // index is already right. That is the case in the constructor, where vertical is the first
    // entry and therefore already selected.
    m_preset = preset;
    m_presetPicker->setCurrentIndex(m_presetPicker->findData(int(preset)));
}

// Copies the whole project, changes its export settings and hands the copy back, so the model gets
// the change in one step and its other project data goes along as it was.
void ExportSheet::editExport(const std::function<void(ExportSettings&)>& edit) {
    // Setting a widget during a refresh emits the same signals as a click. Without this return,
    // the refresh would send the project back into the model while its settings are still being
    // read.
    if (m_updating) return;
    RecordingProject project = m_model.project();
    edit(project.exportSettings);
    // In memory only: the file is written when an export starts or at the model's next save.
    m_model.setProject(std::move(project));
}

void ExportSheet::projectChanged() {
    const ExportSettings& settings = m_model.project().exportSettings;
    // Must be raised before the first widget is touched and lowered after the last, since a
    // changed index or check state calls its handler at once.
    m_updating = true;
    m_loudness->setCurrentIndex(m_loudness->findData(int(settings.loudness)));
    m_codec->setCurrentIndex(m_codec->findData(int(settings.codec)));
    m_captions->setCurrentIndex(m_captions->findData(int(settings.captionStyle)));
    m_subtitleFiles->setChecked(settings.writeSubtitleFiles);
    m_autoTrim->setChecked(settings.autoTrim);
    m_highPass->setChecked(settings.highPass);
    m_limit1080->setChecked(settings.limitTo1080);
    m_updating = false;
}

// Derived from the phase on demand, so there is no second copy of the state to keep in step.
ExportSheet::Block ExportSheet::shownBlock() const { return block(m_model.exportPhase()); }

// Brings the page, default button and failure line in line with the phase. It also runs for
// progress within one phase, so repeated calls must be harmless.
void ExportSheet::phaseChanged() {
    const Phase& phase = m_model.exportPhase();
    const Block shown = block(phase);
    switch (shown) {
    case Block::form:
        m_blocks->setCurrentWidget(m_form);
        // The default button moves with the page: Return starts an export from the form and
        // finishes on the result.
        m_start->setDefault(true);
        break;
    case Block::transcribing:
        m_progressLabel->setText(text("studio.export.transcribing"));
        // An equal minimum and maximum make the bar a busy indicator, as this phase shows no
        // fraction.
        m_progress->setRange(0, 0);
        m_blocks->setCurrentWidget(m_progressBlock);
        break;
    case Block::exporting:
        m_progressLabel->setText(text("studio.export.exporting"));
        m_progress->setRange(0, 1000);
        // Adding 0.5 rounds to the nearest step: 0.4567 becomes 457.2 and then 457. A fraction of
        // 1.2 is first limited to 1.0 and gives 1000, so the value stays in the range set above.
        m_progress->setValue(int(std::clamp(phase.fraction, 0.0, 1.0) * 1000 + 0.5));
        m_blocks->setCurrentWidget(m_progressBlock);
        break;
    case Block::done: {
        m_summary->setText(phase.summary);
        m_done->setDefault(true);
        // Has to be read before the page is switched, as afterwards the two widgets would be
        // equal. It keeps a repeated done phase from fading again, and the visibility test below
        // skips the fade when the sheet is built with a finished export.
        const bool changed = m_blocks->currentWidget() != m_doneBlock;
        m_blocks->setCurrentWidget(m_doneBlock);
        if (changed && isVisible()) {
            // The result fades in (the scale of the design has no counterpart for widgets).
            auto* fade = new QGraphicsOpacityEffect(m_doneBlock);
            m_doneBlock->setGraphicsEffect(fade);
            auto* animation = new QPropertyAnimation(fade, "opacity", fade);
            animation->setDuration(250);
            animation->setEasingCurve(Tokens::TimingCurve{QPointF(0.23, 1.0), QPointF(0.32, 1.0), 0.25}.easing());
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            connect(animation, &QPropertyAnimation::finished, m_doneBlock, [this] { m_doneBlock->setGraphicsEffect(nullptr); });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
        break;
    }
    }
    // Any other phase clears and hides the message, so an old failure does not stay on screen when
    // a new export starts.
    const bool failed = phase.kind == Phase::Kind::failed;
    m_failure->setText(failed ? phase.message : QString());
    m_failure->setVisible(failed);
}

// The folder is asked for first, so backing out leaves the file and the phase as they were. Saving
// comes before the export because edits made in the form have so far changed only the project in
// memory.
void ExportSheet::startExport() {
    const std::optional<QString> folder = m_services.chooseFolder(this, text("studio.export.choose"));
    if (!folder || folder->isEmpty()) return;
    m_model.save();
    startModelExport(m_model, m_preset, *folder);
}

// Idle maps to the form, so the sheet stays open with its options for another attempt. The phase
// is reset after the model has been told to cancel.
void ExportSheet::cancelExport() {
    cancelModelExport(m_model);
    m_model.setExportPhase(Phase::idle());
}

void ExportSheet::reveal(const QStringList& files) {
    revealFiles(files, m_services.starter, m_services.bus ? *m_services.bus : QDBusConnection::sessionBus());
}

// Resets the phase before closing. Otherwise the next sheet built on this model would open on the
// old result, because the constructor shows whatever phase it finds.
void ExportSheet::finish() {
    m_model.setExportPhase(Phase::idle());
    QDialog::accept();
}

// Ends the dialog as rejected and, unlike finishing, leaves the phase alone, so a failure stays in
// the model and shows again in the next sheet unless the phase changes first.
void ExportSheet::close() { QDialog::reject(); }
