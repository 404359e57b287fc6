#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace UnicodeText {
namespace {

// Creating a break iterator loads rule data, so each thread keeps a spare one. A visit
// borrows it for its duration; a visit nested inside another makes its own.
thread_local std::unique_ptr<icu::BreakIterator> t_spare;

std::unique_ptr<icu::BreakIterator> borrowIterator() {
    if (t_spare) return std::move(t_spare);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
}

void returnIterator(std::unique_ptr<icu::BreakIterator> iterator) {
    if (!t_spare) t_spare = std::move(iterator);
}

// Text of code units that can never join a neighbour into one cluster: everything below the
// combining marks except CR (which pairs with LF).
bool eachUnitStandsAlone(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0300 || c.unicode() == u'\r') return false;
    }
    return true;
}

}  // namespace

void visit(QStringView text, const std::function<bool(QStringView)>& visit) {
    if (text.isEmpty()) return;
    if (eachUnitStandsAlone(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!visit(text.mid(i, 1))) return;
        }
        return;
    }
    std::unique_ptr<icu::BreakIterator> iterator = borrowIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        // Without ICU's rules, fall back to whole code points.
        if (utext != nullptr) utext_close(utext);
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype length = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
            if (!visit(text.mid(i, length))) return;
            i += length;
        }
        return;
    }
    iterator->setText(utext, status);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!visit(text.mid(start, end - start))) break;
        start = end;
    }
    // The iterator keeps a shallow clone of the UText; point it away before the text goes.
    static const icu::UnicodeString kNothing;
    iterator->setText(kNothing);
    utext_close(utext);
    returnIterator(std::move(iterator));
}

QList<QStringView> split(QStringView text) {
    QList<QStringView> characters;
    characters.reserve(text.size());
    visit(text, [&characters](QStringView character) {
        characters.append(character);
        return true;
    });
    return characters;
}

char32_t firstScalar(QStringView character) {
    if (character.isEmpty()) return U'\uFFFD';
    const QChar first = character[0];
    if (first.isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, character[1]);
    }
    return first.unicode();
}

bool isAlphabetic(char32_t scalar) { return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC); }

bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE); }

bool isSpaceOrTab(char32_t scalar) { return scalar == U'\t' || u_charType(UChar32(scalar)) == U_SPACE_SEPARATOR; }

QStringView trimmedSpaces(QStringView text) {
    // Scalars, so a lone surrogate is simply not a space.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start].unicode())) ++start;
    while (end > start && isSpaceOrTab(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

bool equal(QStringView a, QStringView b) { return a == b || canonical(a) == canonical(b); }

QString canonical(QStringView text) { return text.toString().normalized(QString::NormalizationForm_C); }

}  // namespace UnicodeText
