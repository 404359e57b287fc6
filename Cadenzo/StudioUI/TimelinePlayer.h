#pragma once

#include "Studio/SegmentPlayer.h"

#include <QDialog>

class PlayerView;
class QLabel;
class QPushButton;
class StudioModel;

// The sheet that plays the whole film as it stands: the selected take of every step in step
// order, within its trims, as one time line. Each showing builds the film afresh from the
// project and plays it as soon as it is ready; hiding the sheet pauses it. A film that
// arrives after the sheet was hidden is dropped, never played. A take whose file is gone or
// fails to read while the film plays stops it, and the bar below says which take it was, or
// why the studio refuses it (as everything else that uses the take does). Changes nothing in
// the project.
class TimelinePlayer final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{760, 500};

    // `model` must outlive the sheet.
    explicit TimelinePlayer(StudioModel& model, QWidget* parent = nullptr);
    TimelinePlayer(StudioModel& model, SegmentPlayer::Services services, QWidget* parent = nullptr);

    SegmentPlayer& player() { return m_player; }
    PlayerView* view() const { return m_view; }
    QPushButton* doneButton() const { return m_done; }
    // The film is being built.
    bool isLoading() const { return m_loading; }

signals:
    // The film was built and handed to the player (or could not be built).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void showFailure(const QString& url, const MediaError& error);
    QString unreadableText(const QString& url) const;

    StudioModel& m_model;
    SegmentPlayer m_player;
    PlayerView* m_view;
    QPushButton* m_done = nullptr;
    QLabel* m_message = nullptr;
    quint64 m_generation = 0;  // raised by every showing and hiding
    bool m_loading = false;
};
