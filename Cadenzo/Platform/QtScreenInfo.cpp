/*
 * Describes Qt's screens in coordinates whose y grows upward, converts rectangles between the two
 * systems and reports screen changes. Both conversions mirror at the primary screen's height, so a
 * rectangle must go back with the same height it came with. Descriptions are computed afresh at
 * each call; a change notice carries no data, so its receiver has to query the screens again.
 */
#include "ScreenInfo.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include <cmath>

QRect windowGeometry(const QRectF& frame, double primaryHeight) {
    // The top edge in y-up terms is y + height. With a primary height of 1080, a frame at y 100
    // that is 200 high gets the top 1080 - 300 = 780.
    const double top = primaryHeight - (frame.y() + frame.height());
    return QRect(int(std::lround(frame.x())), int(std::lround(top)), int(std::lround(frame.width())),
                 int(std::lround(frame.height())));
}

QRectF yUpFrame(const QRectF& geometry, double primaryHeight) {
    // The same mirroring undoes itself: y 780 and height 200 give 1080 - 980 = 100 again.
    return QRectF(geometry.x(), primaryHeight - (geometry.y() + geometry.height()), geometry.width(), geometry.height());
}

int screenNumberForName(const QString& name) {
    // The first four bytes of the name's hash, kept positive and away from 0 ("automatic").
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    quint32 value = 0;
    // Highest byte first: 01 02 03 04 becomes 0x01020304. Without the cast, a negative char would
    // set all the bits above its own.
    for (int i = 0; i < 4; ++i) value = (value << 8) | quint8(hash[i]);
    const int number = int(value & 0x7fffffff);
    return number == 0 ? 1 : number;
}

namespace {

class QtScreenInfo final : public ScreenInfo {
public:
    QList<ScreenDescription> screens() const override {
        QList<ScreenDescription> result;
        for (QScreen* screen : QGuiApplication::screens()) result.append(describe(screen));
        return result;
    }

    std::optional<ScreenDescription> mainScreen() const override {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return describe(screen);
    }

    double primaryHeight() const override {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().height() : 0;
    }

    std::unique_ptr<Observation> observeChanges(std::function<void()> changed) const override;

private:
    ScreenDescription describe(QScreen* screen) const {
        // The primary screen's height serves for every screen, not the screen's own: beside a
        // primary of 1080, a 1440 high screen at y 0 gets the y-up origin -360.
        const double mirror = primaryHeight();
        ScreenDescription d;
        d.name = screen->name();
        d.number = screenNumberForName(d.name);
        d.frame = yUpFrame(screen->geometry(), mirror);
        d.visibleFrame = yUpFrame(screen->availableGeometry(), mirror);
        return d;
    }
};

// Follows the application's screens; every connection is bound to the context object, so
// dropping the observation ends them all.
class QtScreenObservation final : public ScreenInfo::Observation {
public:
    explicit QtScreenObservation(std::function<void()> changed) : m_changed(std::move(changed)) {
        for (QScreen* screen : QGuiApplication::screens()) follow(screen);
        // A new screen has to be followed too, or its later geometry changes would go unnoticed.
        QObject::connect(qApp, &QGuiApplication::screenAdded, &m_context, [this](QScreen* screen) {
            follow(screen);
            m_changed();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, &m_context, [this] { m_changed(); });
        // Another primary screen can move the mirror line, and with it every y-up frame.
        QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, &m_context, [this] { m_changed(); });
    }

private:
    void follow(QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &m_context, [this] { m_changed(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, &m_context, [this] { m_changed(); });
    }

    std::function<void()> m_changed;
    // Declared after m_changed and so destroyed before it: the connections end while the function
    // they call still exists.
    QObject m_context;
};

std::unique_ptr<ScreenInfo::Observation> QtScreenInfo::observeChanges(std::function<void()> changed) const {
    return std::make_unique<QtScreenObservation>(std::move(changed));
}

}  // namespace

std::unique_ptr<ScreenInfo> makeSystemScreenInfo() { return std::make_unique<QtScreenInfo>(); }
