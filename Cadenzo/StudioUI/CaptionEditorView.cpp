/*
 * Builds the caption sheet and keeps its rows, badge, buttons and film overlay in step with the
 * project. Showing the sheet starts building the film; once that is done, the player's time
 * observer feeds setNow, which redraws and scrolls when another caption becomes due. Row edits go
 * through the edit interface to the model, and projectChanged brings the result back to refresh,
 * which draws the rows. The edit state (m_editing and m_draft) lives here and not in the rows, so
 * it survives their rebuilding. Hiding raises m_generation, pauses the film and drops the
 * observer.
 */
#include "CaptionEditorView.h"

#include "BusySpinner.h"
#include "CaptionEditorContent.h"
#include "CaptionRow.h"
#include "PlayerView.h"
#include "SheetParts.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/StudioExporter.h"
#include "Studio/StudioModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

QLabel* sheetLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The generate button: its text, or a small spinner while the captions are being made.
QPushButton* generateButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Push buttons in a QDialog are auto-default, so Return pressed elsewhere in the sheet could
    // otherwise start making captions.
    button->setAutoDefault(false);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new BusySpinner(button);
    // updateGenerateButtons finds the spinner by this name.
    spinner->setObjectName(QStringLiteral("spinner"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return button;
}

}  // namespace

CaptionEditorView::CaptionEditorView(StudioModel& model, QWidget* parent)
    : CaptionEditorView(model, makeCaptionEditing(model), SegmentPlayer::Services(), makeSystemMotionPreferences(), parent) {}

CaptionEditorView::CaptionEditorView(StudioModel& model, std::unique_ptr<CaptionEditing> edits,
                                     SegmentPlayer::Services services, std::shared_ptr<MotionPreferences> motion,
                                     QWidget* parent)
    : QDialog(parent), m_model(model), m_edits(std::move(edits)), m_motion(std::move(motion)), m_player(std::move(services)) {
    setFixedSize(kSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_preview = new PlayerView(m_player, this);
    m_preview->setFixedHeight(kPreviewHeight);
    layout->addWidget(m_preview);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    m_title = sheetLabel(Localization::text(QStringLiteral("studio.captions.title")),
                         FontRegistry::font(FontRegistry::Family::heebo, 20, 500), header);
    m_badge = sheetLabel(QString(), FontRegistry::font(FontRegistry::Family::heebo, 12, 500), header);
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 0.35); border-radius: 9px; padding: 3px 8px; }")
                               .arg(Tokens::peach.color().red())
                               .arg(Tokens::peach.color().green())
                               .arg(Tokens::peach.color().blue()));
    m_headerGenerate = generateButton(header);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_badge);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_headerGenerate);
    m_done = SheetParts::doneButton(this, header);
    headerLayout->addWidget(m_done);
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_empty = new QWidget(m_body);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::make(QStringLiteral("captions.bubble"), 36,
                                                           palette().color(QPalette::WindowText), 2.0)));
    emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(sheetLabel(Localization::text(QStringLiteral("studio.captions.empty")),
                                      FontRegistry::font(FontRegistry::Family::heebo, 20, 500), m_empty),
                           0, Qt::AlignHCenter);
    QLabel* detail = sheetLabel(Localization::text(QStringLiteral("studio.captions.empty.detail")),
                                FontRegistry::font(FontRegistry::Family::heebo, 13, 400), m_empty);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(detail);
    m_emptyGenerate = generateButton(m_empty);
    emptyLayout->addWidget(m_emptyGenerate, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(m_empty);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_content);
    m_rowsLayout->setContentsMargins(14, 0, 14, 0);
    m_rowsLayout->setSpacing(0);
    // The stretch stays last and pushes a short list to the top; refresh inserts row i at index i,
    // ahead of it.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_content);
    m_body->addWidget(m_scroll);
    layout->addWidget(m_body, 1);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setEasingCurve(Tokens::TimingCurve{QPointF(0.23, 1.0), QPointF(0.32, 1.0), 0.25}.easing());
    m_scrollAnimation->setDuration(250);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    for (QPushButton* button : {m_headerGenerate, m_emptyGenerate})
        connect(button, &QPushButton::clicked, this, [this] { m_edits->generateCaptions(); });
    connect(&m_model, &StudioModel::projectChanged, this, &CaptionEditorView::refresh);
    connect(&m_model, &StudioModel::isTranscribingChanged, this, &CaptionEditorView::updateGenerateButtons);
    refresh();
}

CaptionEditorView::~CaptionEditorView() {
    // On destruction this class's hideEvent no longer runs, because the base destructor hides the
    // window after this part is gone. After an ordinary hide m_observer is already empty, so the
    // token is not removed twice.
    if (m_observer) m_player.removeTimeObserver(*m_observer);
}

CaptionRow* CaptionEditorView::row(const QUuid& caption) const {
    for (CaptionRow* r : m_rows)
        if (r->caption().id == caption) return r;
    return nullptr;
}

std::optional<QUuid> CaptionEditorView::currentCaptionID() const {
    return CaptionEditorContent::currentCaptionID(m_model.project().captions, m_now);
}

void CaptionEditorView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    load();
}

void CaptionEditorView::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    ++m_generation;  // a film still being built is dropped when it comes
    m_loading = false;
    m_player.pause();
    if (m_observer) {
        m_player.removeTimeObserver(*m_observer);
        m_observer.reset();
    }
}

void CaptionEditorView::load() {
    const quint64 generation = ++m_generation;
    m_loading = true;
    SheetParts::buildFilm(this, m_model.project(), m_model.store(), [this, generation](auto item) {
        // A build belongs to the showing that started it. If load takes number 1, hiding makes it
        // 2 and reopening 3; the first film then comes back with 1 and is dropped, leaving
        // m_loading to the newer build.
        if (generation != m_generation) return;
        m_loading = false;
        // When the film could not be built the player keeps its item, yet the observer is still
        // added and previewLoaded emitted. The check of m_observer keeps a second load from adding
        // another.
        if (item) m_player.replaceCurrentItem(std::move(item));
        if (!m_observer)
            m_observer = m_player.addPeriodicTimeObserver(kObserverSeconds, [this](double seconds) { setNow(seconds); });
        emit previewLoaded();
    });
}

// Called about twenty times a second during playback (every 0.05 s), so it stops early unless
// another caption, or none, becomes due.
void CaptionEditorView::setNow(double seconds) {
    if (seconds == m_now) return;
    m_now = seconds;
    const std::optional<QUuid> current = currentCaptionID();
    if (current == m_current) return;
    m_current = current;
    // The redraw comes first so that follow measures the row with its new content. As refresh sets
    // m_current too, a caption that becomes due through a project change is tinted without
    // scrolling the list.
    refresh();
    if (current && !m_editing) follow(*current);
}

void CaptionEditorView::follow(const QUuid& caption) {
    CaptionRow* target = row(caption);
    if (!target) return;
    // Rows just added or changed get their final position only when the layout runs, which would
    // otherwise wait for the event loop.
    m_content->layout()->activate();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Puts the row's middle at the viewport's middle: a row at y = 900, 60 high, in a viewport of
    // 300 gives 900 + 30 - 150 = 780. Near the ends the clamp takes over: y = 40 gives -80 and so
    // 0.
    const int middle = target->y() + target->height() / 2 - m_scroll->viewport()->height() / 2;
    const int value = std::clamp(middle, bar->minimum(), bar->maximum());
    // A scroll still on its way to an earlier row is stopped, and the new one starts from where
    // the bar stands.
    m_scrollAnimation->stop();
    if (m_motion && m_motion->reduceMotion()) {
        bar->setValue(value);
    } else {
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(value);
        m_scrollAnimation->start();
    }
    emit followed(caption);
}

// Rounding moves the time by at most 1/1200 s: 1.001 s is 600.6 units and becomes 601/600 s.
void CaptionEditorView::jumpTo(const Caption& caption) {
    // On the film's time line in 1/600 s, as the player counts.
    m_player.seek(std::round(caption.start * 600.0) / 600.0);
    m_player.play();
}

// An unknown id changes nothing. An edit open in another row gives way together with its draft,
// without being committed.
void CaptionEditorView::startEditing(const QUuid& caption) {
    for (const Caption& c : m_model.project().captions) {
        if (c.id != caption) continue;
        m_editing = caption;
        m_draft = CaptionEditorContent::editDraft(c);
        refresh();
        return;
    }
}

void CaptionEditorView::setDraft(const QString& text) { m_draft = text; }

void CaptionEditorView::commitEdit() {
    if (!m_editing) return;
    // The edit is closed before the model is called: if projectChanged runs refresh at once, that
    // must already find the row out of editing. The id is copied first because the reset destroys
    // it. The refresh at the end closes the field even when the model reports no change.
    const QUuid caption = *m_editing;
    const QString text = m_draft;
    m_editing.reset();
    m_edits->setCaptionText(caption, text);
    refresh();
}

void CaptionEditorView::updateGenerateButtons() {
    const bool busy = m_model.isTranscribing();
    for (QPushButton* button : {m_headerGenerate, m_emptyGenerate}) {
        button->setEnabled(!busy);
        button->setText(busy ? QString() : Localization::text(QStringLiteral("studio.captions.generate")));
        if (auto* spinner = button->findChild<QWidget*>(QStringLiteral("spinner"))) spinner->setVisible(busy);
        // The width is measured from the label even while it is blank, so the button does not
        // shrink around the spinner.
        const QSize text = button->fontMetrics().size(0, Localization::text(QStringLiteral("studio.captions.generate")));
        button->setMinimumWidth(text.width() + 24);
    }
}

void CaptionEditorView::refresh() {
    const QList<Caption>& captions = m_model.project().captions;
    const int review = CaptionEditorContent::reviewCount(captions);
    m_badge->setVisible(review > 0);
    m_badge->setText(Localization::format(QStringLiteral("studio.captions.review %lld"), review));
    m_headerGenerate->setVisible(!captions.isEmpty());
    m_body->setCurrentWidget(captions.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));
    updateGenerateButtons();
    // An edit whose caption went away has nothing left to commit.
    if (m_editing && std::none_of(captions.begin(), captions.end(), [&](const Caption& c) { return c.id == *m_editing; }))
        m_editing.reset();

    const std::optional<QUuid> current = currentCaptionID();
    m_current = current;
    // Rows are kept when the ids match in number and order, as after a nudge, so a field being
    // typed in keeps its focus and cursor. An added, removed or moved caption rebuilds the whole
    // list.
    bool sameRows = captions.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < captions.size(); ++i) sameRows = captions[i].id == m_rows[i]->caption().id;
    if (!sameRows) {
        // Later, not now: the change may come from inside one of these rows' own signals.
        for (CaptionRow* old : std::as_const(m_rows)) {
            // deleteLater leaves the widget alive until control returns to the event loop, so it
            // is taken out of the layout and hidden now, or old and new rows would show together.
            m_rowsLayout->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        m_rows.clear();
        for (qsizetype i = 0; i < captions.size(); ++i) {
            auto* r = new CaptionRow(captions[i], m_content);
            const QUuid id = captions[i].id;
            connect(r, &CaptionRow::nudged, this, [this, id](double start, double end) { m_edits->nudgeCaption(id, start, end); });
            // Reads the caption from the row at click time, so a start nudged from 2.0 to 2.1 s
            // after the row was made is the one sought.
            connect(r, &CaptionRow::textClicked, this, [this, r] { jumpTo(r->caption()); });
            connect(r, &CaptionRow::editRequested, this, [this, id] { startEditing(id); });
            connect(r, &CaptionRow::draftChanged, this, &CaptionEditorView::setDraft);
            connect(r, &CaptionRow::commitRequested, this, &CaptionEditorView::commitEdit);
            connect(r, &CaptionRow::splitRequested, this, [this, id] { m_edits->splitCaption(id); });
            connect(r, &CaptionRow::mergeRequested, this, [this, id] { m_edits->mergeCaption(id); });
            connect(r, &CaptionRow::reviewedRequested, this, [this, id] { m_edits->markReviewed(id); });
            m_rowsLayout->insertWidget(int(i), r);
            m_rows << r;
        }
    }
    // Rows and captions now match index by index. The draft goes to each row, but a row not being
    // edited does not use it.
    for (qsizetype i = 0; i < captions.size(); ++i)
        m_rows[i]->show(captions[i], current == captions[i].id, m_editing == captions[i].id, m_draft);

    // With no caption due, the empty list clears the text over the film.
    QStringList overlay;
    if (current)
        for (const Caption& c : captions)
            if (c.id == *current) overlay = c.lines;
    m_preview->setOverlayLines(overlay);
}
