#pragma once

#include "CaptionEditing.h"

#include "Platform/MotionPreferences.h"
#include "Studio/Caption.h"
#include "Studio/SegmentPlayer.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

class CaptionRow;
class PlayerView;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;
class StudioModel;

// The sheet in which the user makes, checks and corrects the project's captions: the film on
// top with the caption due at the playback time drawn over it, a header with the review count,
// the generate button and "common.done", and a row per caption with nudges of its edges, its
// text (editable), its off-script badge and buttons to split it and merge it with the next.
// The list follows playback: the current caption's row is tinted and scrolled to the middle,
// except while a caption is being edited. The sheet keeps no captions of its own: every change
// goes through the studio model. Closing it pauses the film and removes its time observer; a
// film that arrives after the sheet closed is dropped.
class CaptionEditorView final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{760, 680};
    static constexpr int kPreviewHeight = 300;
    static constexpr double kObserverSeconds = 0.05;

    // `model` must outlive the sheet.
    explicit CaptionEditorView(StudioModel& model, QWidget* parent = nullptr);
    CaptionEditorView(StudioModel& model, std::unique_ptr<CaptionEditing> edits, SegmentPlayer::Services services,
                      std::shared_ptr<MotionPreferences> motion, QWidget* parent = nullptr);
    ~CaptionEditorView() override;

    SegmentPlayer& player() { return m_player; }
    double now() const { return m_now; }
    std::optional<QUuid> currentCaptionID() const;
    const std::optional<QUuid>& editing() const { return m_editing; }
    QString draft() const { return m_draft; }
    bool hasObserver() const { return m_observer.has_value(); }
    bool isLoading() const { return m_loading; }

    PlayerView* preview() const { return m_preview; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* reviewBadge() const { return m_badge; }
    QPushButton* headerGenerateButton() const { return m_headerGenerate; }
    QPushButton* emptyGenerateButton() const { return m_emptyGenerate; }
    QPushButton* doneButton() const { return m_done; }
    QWidget* emptyState() const { return m_empty; }
    QScrollArea* list() const { return m_scroll; }
    QList<CaptionRow*> rows() const { return m_rows; }
    CaptionRow* row(const QUuid& caption) const;

    // The edit of one caption (what the pencil, the field and Save do).
    void startEditing(const QUuid& caption);
    void setDraft(const QString& text);
    void commitEdit();

signals:
    // The film was handed to the player (or could not be built).
    void previewLoaded();
    // The list was moved to show the current caption in its middle.
    void followed(const QUuid& caption);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void refresh();
    void setNow(double seconds);
    void follow(const QUuid& caption);
    void jumpTo(const Caption& caption);
    void updateGenerateButtons();

    StudioModel& m_model;
    std::unique_ptr<CaptionEditing> m_edits;
    std::shared_ptr<MotionPreferences> m_motion;
    SegmentPlayer m_player;
    double m_now = 0;
    std::optional<SegmentPlayer::ObserverToken> m_observer;
    std::optional<QUuid> m_editing;
    QString m_draft;
    std::optional<QUuid> m_current;
    quint64 m_generation = 0;
    bool m_loading = false;

    PlayerView* m_preview;
    QLabel* m_title;
    QLabel* m_badge;
    QPushButton* m_headerGenerate;
    QPushButton* m_emptyGenerate;
    QPushButton* m_done;
    QStackedWidget* m_body;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_rowsLayout;
    QList<CaptionRow*> m_rows;
    QVariantAnimation* m_scrollAnimation;
};
