#include "TimelinePlayer.h"

#include "PlayerView.h"
#include "SheetParts.h"
#include "TimelineContent.h"

#include "Platform/Localization.h"
#include "Studio/StudioModel.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>

TimelinePlayer::TimelinePlayer(StudioModel& model, QWidget* parent)
    : TimelinePlayer(model, SegmentPlayer::Services(), parent) {}

TimelinePlayer::TimelinePlayer(StudioModel& model, SegmentPlayer::Services services, QWidget* parent)
    : QDialog(parent), m_model(model), m_player(std::move(services)) {
    setFixedSize(kSize);
    m_view = SheetParts::playerLayout(this, m_player, &m_done, &m_message);
    connect(&m_player, &SegmentPlayer::failed, this, &TimelinePlayer::showFailure);
    connect(&m_player, &SegmentPlayer::playingChanged, this, [this] {
        if (m_player.isPlaying()) m_message->hide();
    });
}

void TimelinePlayer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    load();
}

void TimelinePlayer::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    ++m_generation;
    m_loading = false;
    m_player.pause();
}

void TimelinePlayer::load() {
    m_message->hide();
    const quint64 generation = ++m_generation;
    m_loading = true;
    SheetParts::buildFilm(this, m_model.project(), m_model.store(), [this, generation](auto item) {
        // A film for an earlier showing, or one that comes after the sheet was hidden, is dropped.
        if (generation != m_generation) return;
        m_loading = false;
        if (item) {
            m_player.replaceCurrentItem(std::move(item));
            m_player.play();
        }
        emit loaded();
    });
}

// A file the studio refuses by a rule of its own (its sound turned to a rate no recorder makes,
// say) gets the message every other use of the take shows. Any other failure names the step's
// selected take the file belongs to (the film plays only selected takes), or the file itself
// when the project no longer has it.
void TimelinePlayer::showFailure(const QString& url, const MediaError& error) {
    m_message->setText(StudioExporter::refusalDescription(url, error).value_or(unreadableText(url)));
    m_message->show();
}

QString TimelinePlayer::unreadableText(const QString& url) const {
    const RecordingProject& project = m_model.project();
    const QString file = QDir::cleanPath(url);
    auto isFile = [&](const QString& relative) {
        const std::optional<QString> path = m_model.store().filePath(project.id, relative);
        return path && QDir::cleanPath(*path) == file;
    };
    for (const RecordingStep& step : project.steps) {
        const Take* take = step.selectedTake();
        if (take && (isFile(take->file) || std::any_of(take->subclips.begin(), take->subclips.end(), isFile)))
            return Localization::format(QStringLiteral("studio.timeline.error.take %lld %@"),
                                        qlonglong(TimelineContent::takeNumber(step, take->id)), step.title);
    }
    return Localization::format(QStringLiteral("studio.timeline.error.file %@"), QFileInfo(url).fileName());
}
