#pragma once

#include <QString>
#include <QStringList>

#include <concepts>
#include <type_traits>

// The interface's texts, looked up by dotted keys ("library.new", "cue.slide %lld") in the
// tables under Resources/Translations/<language>/ (every .json file there is one flat object
// of key → text). A key missing from the table stands for itself, so a forgotten text shows
// up on screen instead of vanishing.
namespace Localization {

// "he" (the default) or "en"; anything else falls back to "he".
void setLanguage(const QString& code);
QString language();

// The interface language, "he" or "en", that a list of preferred languages (most wanted first,
// as "he-IL" or "en_GB") chooses: the first entry that begins with "he" or "en"; "he" when none
// does.
QString interfaceLanguageFor(const QStringList& preferred);

// The text for `key` in the current language.
QString text(const QString& key);
// The text for `key` in `language` ("he" or "en"), whatever the current language is.
QString textIn(const QString& language, const QString& key);

// The text for `key` with its format specifiers (%@, %d, %ld, %lld, %u, %lu, %llu, %s and
// their positional forms such as %1$@) replaced by `args`, in order.
QString format(const QString& key, const QStringList& args);

// Replaces the format specifiers of an already looked-up text; used by format().
QString substitute(const QString& pattern, const QStringList& args);

template <typename T>
QString argText(const T& value) {
    if constexpr (std::is_convertible_v<T, QString>) return QString(value);
    else if constexpr (std::is_integral_v<T>) return QString::number(value);
    else if constexpr (std::is_floating_point_v<T>) return QString::number(value);
    else return value.toString();
}

// format() with arguments of any printable type: format("cue.slide %lld", 3).
template <typename... Args>
    requires(sizeof...(Args) > 0)
QString format(const QString& key, const Args&... args) {
    return format(key, QStringList{argText(args)...});
}

}  // namespace Localization
