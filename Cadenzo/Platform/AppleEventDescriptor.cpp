/*
 * Converts the one value a descriptor holds into the form a caller asks for. Each reader probes
 * the variant with std::get_if, one alternative after another, and yields an empty result when
 * none fits. The readers are const and share no other state, so they can be called in any order.
 */
#include "AppleScriptHost.h"

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();

// Refuses instead of wrapping: 2147483648 gives none, not -2147483648.
std::optional<qint32> within32Bits(qint64 value) {
    if (value < kInt32Min || value > kInt32Max) return std::nullopt;
    return static_cast<qint32>(value);
}

}  // namespace

int AppleEventDescriptor::numberOfItems() const {
    const auto* items = std::get_if<List>(&m_value);
    return items ? static_cast<int>(items->size()) : 0;
}

std::optional<AppleEventDescriptor> AppleEventDescriptor::item(int index) const {
    const auto* items = std::get_if<List>(&m_value);
    // The test for index < 1 comes before the cast, which would turn a negative index into a huge
    // unsigned one.
    if (!items || index < 1 || static_cast<std::size_t>(index) > items->size()) return std::nullopt;
    return (*items)[static_cast<std::size_t>(index) - 1];
}

std::optional<QString> AppleEventDescriptor::stringValue() const {
    if (const auto* text = std::get_if<QString>(&m_value)) return *text;
    if (const auto* number = std::get_if<qint64>(&m_value)) return QString::number(*number);
    if (const auto* number = std::get_if<double>(&m_value)) return QString::number(*number);
    if (const auto* truth = std::get_if<bool>(&m_value)) return *truth ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

std::optional<qint32> AppleEventDescriptor::int32Value() const {
    if (const auto* number = std::get_if<qint64>(&m_value)) return within32Bits(*number);
    if (const auto* number = std::get_if<double>(&m_value)) {
        if (!std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
        // Must precede the cast, since converting an out-of-range double to an integer is
        // undefined. Both limits are exact as doubles.
        if (*number < double(kInt32Min) || *number > double(kInt32Max)) return std::nullopt;
        return static_cast<qint32>(*number);
    }
    if (const auto* text = std::get_if<QString>(&m_value)) {
        bool ok = false;
        // Surrounding spaces are accepted, but only integer syntax parses: " 42 " gives 42, while
        // "2.0" gives none although the real 2.0 gives 2.
        const qint64 number = text->trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return within32Bits(number);
    }
    if (const auto* truth = std::get_if<bool>(&m_value)) return *truth ? 1 : 0;
    return std::nullopt;
}

std::optional<bool> AppleEventDescriptor::booleanValue() const {
    if (const auto* truth = std::get_if<bool>(&m_value)) return *truth;
    if (const auto* number = std::get_if<qint64>(&m_value)) {
        if (*number == 1) return true;
        if (*number == 0) return false;
        return std::nullopt;
    }
    // Not trimmed, unlike in int32Value: "TRUE" matches, " true" does not.
    if (const auto* text = std::get_if<QString>(&m_value)) {
        if (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    }
    return std::nullopt;
}
