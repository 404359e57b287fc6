#include "FontRegistry.h"

#include <QDir>
#include <QFontDatabase>

// The resolution Qt turns point sizes into pixels with when a font is not bound to a device
// (the primary screen's logical DPI). Exported by QtGui for exactly this use.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace FontRegistry {

namespace {

constexpr const char* kFontFolder = ":/Fonts";

}  // namespace

QString rawValue(Family family) {
    switch (family) {
    case Family::heebo: return QStringLiteral("Heebo");
    case Family::assistant: return QStringLiteral("Assistant");
    case Family::rubik: return QStringLiteral("Rubik");
    }
    return {};
}

std::optional<Family> familyFromRawValue(QStringView raw) {
    for (Family family : allFamilies) {
        if (raw == rawValue(family)) return family;
    }
    return std::nullopt;
}

bool registerBundledFonts() {
    const QDir folder(QString::fromLatin1(kFontFolder));
    const QStringList names = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFontDatabase::addApplicationFont(folder.filePath(name));  // a refused file is skipped
    }
    return !names.isEmpty();
}

bool registered() {
    static const bool result = registerBundledFonts();  // once per process, thread-safe
    return result;
}

QFont font(Family family, double size, double weight) {
    registered();
    QFont result(rawValue(family));
    // A design point is one device-independent pixel; QFont takes fractional sizes only in
    // points, so convert with the resolution Qt itself uses for unbound fonts.
    result.setPointSizeF(size * 72.0 / qt_defaultDpiY());
    result.setWeight(QFont::Weight(qRound(weight)));
    return result;
}

}  // namespace FontRegistry
