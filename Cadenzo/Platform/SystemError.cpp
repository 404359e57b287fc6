#include "SystemError.h"

#include "Localization.h"

#include <cstring>

namespace SystemError {

QString name(int code) {
    const char* symbol = ::strerrorname_np(code);
    return symbol ? QString::fromLatin1(symbol) : QString::number(code);
}

QString text(int code) {
    const QString key = QStringLiteral("system.error.") + name(code);
    const QString translated = Localization::text(key);
    if (translated != key) return translated;
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which may or may not be in the buffer.
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

QString englishText(int code) {
    // Unlike strerror(), never translated.
    const char* description = ::strerrordesc_np(code);
    return description ? QString::fromLatin1(description) : QStringLiteral("error %1").arg(code);
}

}  // namespace SystemError
