/*
 * Wraps ScriptCoding to give sync records finer dates than the script files have. Encoding lets
 * ScriptCoding write the JSON, then replaces both date strings with ones that keep milliseconds;
 * decoding strips the fractions, lets ScriptCoding read the result and puts the full dates back. A
 * failed step ends in an empty optional.
 */
#include "ScriptPayload.h"

#include "Scripts/ScriptCoding.h"

#include <nlohmann/json.hpp>

namespace ScriptPayload {
namespace {

using Json = nlohmann::json;

// Indexes match the date arrays in encode and decode: 0 is createdAt, 1 is updatedAt.
const char* const kDateKeys[] = {"createdAt", "updatedAt"};

}  // namespace

std::optional<QString> formatDate(const QDateTime& date) {
    const std::optional<QString> whole = ScriptCoding::formatDate(date);
    if (!whole) return std::nullopt;
    const int milliseconds = date.toUTC().time().msec();
    if (milliseconds == 0) return whole;
    // The closing Z gives way to the fraction: 7 ms turns "09:30:00Z" into "09:30:00.007Z".
    return whole->chopped(1) + QString::asprintf(".%03dZ", milliseconds);
}

std::optional<QDateTime> parseDate(QStringView text) {
    // "…:SS.fffZ": the fraction (one to nine digits) is taken to the millisecond, then the
    // rest is read as a date of the script files.
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0) return ScriptCoding::parseDate(text);
    // The seconds end at index 19. A dot there and a closing Z mean at least 21 characters, so the
    // length below cannot be negative.
    if (dot != 19 || !text.endsWith(u'Z')) return std::nullopt;
    const QStringView fraction = text.mid(20, text.size() - 21);
    if (fraction.isEmpty() || fraction.size() > 9) return std::nullopt;
    int milliseconds = 0;
    for (qsizetype i = 0; i < fraction.size(); ++i) {
        const QChar c = fraction[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        // Digits after the third are checked but dropped: ".5Z" adds 500 and ".2509Z" adds 250.
        if (i < 3) milliseconds += (c.unicode() - u'0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
    }
    std::optional<QDateTime> whole = ScriptCoding::parseDate(text.first(19).toString() + QLatin1Char('Z'));
    if (!whole) return std::nullopt;
    return whole->addMSecs(milliseconds);
}

std::optional<QByteArray> encode(const Script& script) {
    const std::optional<QByteArray> file = ScriptCoding::encode(script);
    if (!file) return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value, which is not an object.
    Json object = Json::parse(file->begin(), file->end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const QDateTime dates[] = {script.createdAt, script.updatedAt};
    for (int i = 0; i < 2; ++i) {
        const std::optional<QString> text = formatDate(dates[i]);
        if (!text) return std::nullopt;
        object[kDateKeys[i]] = text->toStdString();
    }
    try {
        // Strict handling throws on invalid UTF-8, which the catch turns into none.
        return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::strict));
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Script> decode(QByteArrayView json) {
    Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    // The dates are read here and handed to the file reader without their fraction.
    QDateTime dates[2];
    for (int i = 0; i < 2; ++i) {
        const auto found = object.find(kDateKeys[i]);
        if (found == object.end() || !found->is_string()) return std::nullopt;
        const std::optional<QDateTime> date = parseDate(QString::fromStdString(found->get<std::string>()));
        if (!date) return std::nullopt;
        dates[i] = *date;
        *found = ScriptCoding::formatDate(*date)->toStdString();
    }
    const std::string rewritten = object.dump();
    std::optional<Script> script = ScriptCoding::decode(QByteArrayView(rewritten.data(), qsizetype(rewritten.size())));
    if (!script) return std::nullopt;
    // The rewritten JSON held whole seconds only, so the milliseconds return here.
    script->createdAt = dates[0];
    script->updatedAt = dates[1];
    return script;
}

}  // namespace ScriptPayload
