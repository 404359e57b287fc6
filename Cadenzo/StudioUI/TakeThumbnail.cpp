/*
 * Decodes a take's picture on a shared worker pool and paints it under a play symbol. Showing the
 * tile, or giving a visible tile another file, calls load(), which numbers the request; the result
 * comes back through the application's event loop and is used only if its number is still current.
 * Hiding raises the number too. A left click is reported with clicked().
 */
#include "TakeThumbnail.h"

#include "CameraPreview.h"

#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Studio/TakeFrame.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

QThreadPool& TakeThumbnail::decoders() {
    static QThreadPool pool;
    // A function-local static is initialised once, so the thread limit is set on the first call
    // only, before the pool is handed out.
    static const bool sized = [] {
        pool.setMaxThreadCount(kDecodedAtOnce);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

TakeThumbnail::TakeThumbnail(const QString& url, QWidget* parent)
    : TakeThumbnail(url, [](const QString& path) { return takeFrame(path, kFrameSeconds, kMaximumPixels); }, parent) {}

TakeThumbnail::TakeThumbnail(const QString& url, Loader loader, QWidget* parent)
    : QWidget(parent), m_url(url), m_loader(std::move(loader)) {
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize TakeThumbnail::sizeHint() const { return QSize(180, int(kHeight)); }

void TakeThumbnail::setUrl(const QString& url) {
    if (url == m_url) return;
    m_url = url;
    // A hidden tile only notes the path; the next showEvent() loads it.
    if (isVisible()) load();
}

void TakeThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void TakeThumbnail::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++m_generation;  // what is still being decoded is not wanted any more
    m_loading = false;
}

void TakeThumbnail::load() {
    const quint64 generation = ++m_generation;
    m_loading = true;
    QPointer<TakeThumbnail> self(this);
    // The task works on its own copies of the path and the loader, because setUrl() may change the
    // member while a worker is running.
    auto task = [self, generation, path = m_url, loader = m_loader] {
        std::optional<QImage> image = loader(path);
        QMetaObject::invokeMethod(
            qApp, [self, generation, image = std::move(image)] {
                // Runs on the application's thread, as the tile's own methods do. If load() took
                // number 4 and a hide made it 5, the picture for 4 stops here and m_loading is
                // left as the later call set it.
                if (!self || self->m_generation != generation) return;
                self->m_loading = false;
                if (!image) return;  // an unreadable file keeps the picture shown
                self->m_image = *image;
                self->update();
                emit self->imageChanged();
            },
            Qt::QueuedConnection);
    };
    decoders().start(std::move(task), QThread::HighPriority);
}

void TakeThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    const QPainterPath shape = GlassPanel::roundedRect(bounds, kCornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, Tokens::black.color(0.35));
    if (!m_image.isNull()) painter.drawImage(CameraPreview::fillRect(QSizeF(m_image.size()), bounds), m_image);

    const double scale = std::max(2.0, devicePixelRatioF());
    const QImage symbol = SymbolImage::make(QStringLiteral("play.fill"), 11, Tokens::paper.color(), scale);
    if (symbol.isNull()) return;
    // In logical pixels: an image 22 pixels wide at ratio 2 is placed 11 wide.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    const QRectF at(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
    const QImage shadow = SymbolImage::make(QStringLiteral("play.fill"), 11, QColor(0, 0, 0, 84), scale);
    // Four faint copies, one unit off to each side, form a dark rim around the symbol.
    for (const QPointF spread : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawImage(at.translated(spread), shadow);
    painter.drawImage(at, symbol);
}

void TakeThumbnail::mousePressEvent(QMouseEvent* event) {
    // The press is the tile's, so its release comes back here as a click.
    if (event->button() == Qt::LeftButton) event->accept();
    else QWidget::mousePressEvent(event);
}

void TakeThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the tile cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
