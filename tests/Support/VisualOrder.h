#pragma once

#include <QString>

#include <unicode/ubidi.h>

#include <memory>

// How a text is shown, as its characters in their order from left to right after the Unicode
// bidirectional algorithm (which Qt's text layout follows): runs laid out right to left are
// reversed and their brackets mirrored, and the direction marks themselves are dropped.
// Programs that use it link ICU's common library.
namespace VisualOrder {

inline QString shown(const QString& text, bool rightToLeft = true) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                  rightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
    QString result(text.size() * 2 + 8, QChar());
    const int32_t length = ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(result.data()), int32_t(result.size()),
                                                UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
    if (U_FAILURE(status)) return {};
    result.truncate(length);
    return result;
}

// Whether `text`, shown in a right-to-left interface, shows `run` exactly as it reads left to
// right on its own: same order, same shapes.
inline bool showsLeftToRight(const QString& text, const QString& run) { return shown(text).contains(shown(run, false)); }

}  // namespace VisualOrder
