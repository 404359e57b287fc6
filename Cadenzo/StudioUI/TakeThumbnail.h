#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QThreadPool;

#include <functional>
#include <optional>

// A tile with one picture of a take (the one at 0.3 s, upright, at most 320 × 160 pixels)
// filling its width at 40 pt high, under a play symbol. The picture is decoded on a worker
// thread (decoders()) each time the tile is shown or given another file; until it comes the tile shows the
// picture it had (or its dark base), and a file that cannot be read leaves it so. A picture
// that comes back after the tile was given another file or was hidden is dropped.
class TakeThumbnail final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kHeight = 40;
    static constexpr double kCornerRadius = 6;
    static constexpr double kFrameSeconds = 0.3;
    static constexpr QSize kMaximumPixels{320, 160};
    // Pictures decoded at the same time, for all tiles together.
    static constexpr int kDecodedAtOnce = 2;

    // Decodes the tile's picture of a file; runs on a worker thread.
    using Loader = std::function<std::optional<QImage>(const QString& path)>;

    explicit TakeThumbnail(const QString& url, QWidget* parent = nullptr);
    TakeThumbnail(const QString& url, Loader loader, QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QString url() const { return m_url; }
    const QImage& image() const { return m_image; }
    // A picture is being decoded for the tile.
    bool isLoading() const { return m_loading; }
    // The threads the tiles decode on, kDecodedAtOnce of them: a strip of large takes never
    // decodes all their pictures at the same time.
    static QThreadPool& decoders();

    QSize sizeHint() const override;

signals:
    void clicked();
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();

    QString m_url;
    Loader m_loader;
    QImage m_image;
    quint64 m_generation = 0;  // raised by every load and every hide
    bool m_loading = false;
};
