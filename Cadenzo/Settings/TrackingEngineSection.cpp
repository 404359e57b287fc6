/*
 * Builds the engine picker, the model rows and the line naming the running engine, and keeps them
 * in step with QSettings, the model store and the word tracker. A row's button asks the store to
 * act, and the row changes its look when stateChanged arrives and showState reads the state again.
 * The picker writes the setting when the user chooses, and showEvent reads it back. The
 * environment's store and tracker may be null: then there are no model rows, or the active engine
 * line stays hidden.
 */
#include "TrackingEngineSection.h"

#include "SettingsForm.h"
#include "IconLabel.h"

#include "Platform/Localization.h"
#include "VoiceFollowing/WordTracker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Sets two roles because labels draw their text with WindowText and push buttons with ButtonText.
// It starts from the widget's own palette, so its other colours stay.
void colour(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QProgressBar* smallIndicator(QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a share done.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(40, 6);
    return indicator;
}

}  // namespace

// Creates the widgets for every state once and lets showState choose which are visible. The models
// pointer must not be null, since connect and showState use it unchecked, and it must outlive the
// row's use of it.
ModelRow::ModelRow(WhisperModel model, SpeechModels* models, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_models(models) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = new QWidget(this);
    auto* labelColumn = new QVBoxLayout(label);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->setSpacing(1);
    m_name = new QLabel(TrackingEngineSection::displayName(m_model), label);
    SettingsSection::alignToLeadingEdge(*m_name);
    m_size = new QLabel(Localization::format(QStringLiteral("models.size %lld"), m_model.approximateMB), label);
    m_size->setFont(SettingsSection::captionFont(*this));
    colour(m_size, SettingsSection::secondaryColor(*this));
    labelColumn->addWidget(m_name);
    labelColumn->addWidget(m_size);
    // A failure says why in full, under the name, wrapped in the width the row has.
    m_failure = new QLabel(label);
    // Plain text keeps a message with angle brackets or tags from being read as rich text.
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    colour(m_failure, Qt::red);
    labelColumn->addWidget(m_failure);
    // The stretch gives the spare width to the name column, where the failure text wraps; the
    // trailing widgets get none of it.
    layout->addWidget(label, 1);

    m_trailing = new QWidget(this);
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(8);
    m_download = new QPushButton(text("models.download"), m_trailing);
    m_progress = new QProgressBar(m_trailing);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(120);
    m_cancel = new QPushButton(text("models.cancel"), m_trailing);
    m_retry = new QPushButton(text("models.retry"), m_trailing);
    m_preparingIndicator = smallIndicator(m_trailing);
    m_preparing = new QLabel(text("models.preparing"), m_trailing);
    colour(m_preparing, SettingsSection::secondaryColor(*this));
    m_downloaded = new QLabel(text("models.downloaded"), m_trailing);
    colour(m_downloaded, SettingsSection::secondaryColor(*this));
    m_ready = new IconLabel(QStringLiteral("checkmark.circle.fill"), text("models.ready"), QColor(40, 167, 69), m_trailing);
    m_delete = new QPushButton(text("models.delete"), m_trailing);
    colour(m_delete, Qt::red);  // destroys the download
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // order here is the order on screen, and hidden items take up no room.
    for (QWidget* item : {static_cast<QWidget*>(m_download), static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_cancel),
                          static_cast<QWidget*>(m_retry), static_cast<QWidget*>(m_preparingIndicator),
                          static_cast<QWidget*>(m_preparing), static_cast<QWidget*>(m_downloaded), static_cast<QWidget*>(m_ready),
                          static_cast<QWidget*>(m_delete)})
        trailing->addWidget(item, 0, Qt::AlignVCenter);
    layout->addWidget(m_trailing, 0, Qt::AlignVCenter);

    // The handlers change nothing in the row themselves; a new look comes with the store's signal.
    // Retrying is the same call as a first download.
    connect(m_download, &QPushButton::clicked, this, [this] { m_models->download(m_model); });
    connect(m_retry, &QPushButton::clicked, this, [this] { m_models->download(m_model); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_models->cancel(m_model); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_models->deleteModel(m_model); });
    // The signal carries the id of whichever model changed, so each row picks out its own.
    connect(m_models, &SpeechModels::stateChanged, this, [this](const QString& id) {
        if (id == m_model.id) showState();
    });
    // The signal tells of later changes only, so the state at creation is read here.
    showState();
}

// Copies the state once, so the widgets and shownState() agree, then sets the visibility of each
// state-dependent widget whatever was shown before. A failed state, for example, leaves the
// failure text and the retry button visible and hides the progress bar, cancel and delete.
void ModelRow::showState() {
    using Kind = SpeechModels::State::Kind;
    m_state = m_models->state(m_model);
    const Kind kind = m_state.kind;
    m_download->setVisible(kind == Kind::notDownloaded);
    m_progress->setVisible(kind == Kind::downloading);
    m_cancel->setVisible(kind == Kind::downloading);
    // Clamped because QProgressBar ignores a value outside its range and would keep the old one:
    // 0.25 gives 250, and 1.2 gives 1000.
    m_progress->setValue(int(std::clamp(m_state.fraction, 0.0, 1.0) * 1000));
    m_failure->setVisible(kind == Kind::failed);
    m_retry->setVisible(kind == Kind::failed);
    m_failure->setText(m_state.message);
    m_preparingIndicator->setVisible(kind == Kind::preparing);
    m_preparing->setVisible(kind == Kind::preparing);
    m_downloaded->setVisible(kind == Kind::downloaded);
    m_ready->setVisible(kind == Kind::ready);
    m_delete->setVisible(kind == Kind::downloaded || kind == Kind::ready);
    // Setting an empty tooltip in the other states removes the one left from preparing.
    m_trailing->setToolTip(kind == Kind::preparing || kind == Kind::downloaded ? text("models.preparing.help") : QString());
}

TrackingEngineSection::TrackingEngineSection(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(QString(), text("tracking.footer"), this);
    outer->addWidget(section);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_picker = new QComboBox;
    m_picker->addItem(text("tracking.engine.automatic"), QString());
    // The id goes in as item data and is what gets stored, so the choice does not depend on the
    // label or the interface language.
    for (const WhisperModel& model : WhisperModel::all()) m_picker->addItem(displayName(model), model.id);
    m_picker->addItem(text("tracking.engine.apple"), QStringLiteral("apple"));
    // Dictation is a system service this desktop does not offer: no option for it.
    section->addRow(text("tracking.engine"), m_picker);
    showSelection();
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so showSelection
    // cannot write the setting back.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { QSettings().setValue(kEngineKey, m_picker->itemData(index).toString()); });

    if (m_environment.models)
        for (const WhisperModel& model : WhisperModel::all()) {
            auto* row = new ModelRow(model, m_environment.models);
            m_rows.append(row);
            section->addRow(row);
        }

    m_active = new QLabel;
    colour(m_active, SettingsSection::secondaryColor(*this));
    m_activeRow = section->addRow(text("tracking.engine.active"), m_active);
    // Both signals are needed, as the line depends on the running flag and on the name, and either
    // may change without the other.
    if (WordTracker* tracker = m_environment.tracker) {
        connect(tracker, &WordTracker::runningChanged, this, &TrackingEngineSection::showActiveEngine);
        connect(tracker, &WordTracker::engineNameChanged, this, &TrackingEngineSection::showActiveEngine);
    }
    showActiveEngine();
}

QString TrackingEngineSection::displayName(const WhisperModel& model) {
    return model.id == QLatin1String("ivrit-turbo") ? text("model.ivritTurbo") : model.name;
}

// Null for an id outside the catalogue, and for every id when there is no model store.
ModelRow* TrackingEngineSection::row(const QString& modelId) const {
    for (ModelRow* row : m_rows)
        if (row->model().id == modelId) return row;
    return nullptr;
}

// Spontaneous show events, such as a window being restored, are not filtered out, so the store
// must bear repeated calls. The selection is read again because the setting may have changed while
// the section was hidden.
void TrackingEngineSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showSelection();
    if (SpeechModels* models = m_environment.models) {
        models->refresh();
        models->prepareIfNeeded();
    }
}

// With no match findData returns -1, and setCurrentIndex(-1) clears the selection without emitting
// activated, so the stored value is not overwritten.
void TrackingEngineSection::showSelection() {
    // A stored engine no option offers (dictation from another system) selects none and stays.
    m_picker->setCurrentIndex(m_picker->findData(QSettings().value(kEngineKey, QString()).toString()));
}

void TrackingEngineSection::showActiveEngine() {
    const WordTracker* tracker = m_environment.tracker;
    // The order of the tests matters: the name is dereferenced below only when the tracker exists,
    // runs and has a name.
    const bool shown = tracker && tracker->isRunning() && tracker->engineName();
    m_activeRow->setVisible(shown);
    m_active->setText(shown ? engineDisplayName(*tracker->engineName()) : QString());
}
