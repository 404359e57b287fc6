/*
 * Turns a script into JSON bytes and back, refusing rather than repairing what does not fit.
 * Encoding formats both dates first and gives nothing when either fails; decoding parses the text,
 * collects the required strings, converts the id and dates, then takes the optional direction and
 * aliases. The date and id helpers serve both ways, so a change to one side must be matched on the
 * other. A refused value comes back as an empty optional, so the caller gets no half-read script.
 */
#include "ScriptCoding.h"


#include <nlohmann/json.hpp>

namespace ScriptCoding {
namespace {

using Json = nlohmann::json;

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// A required string member; none when absent or not a string.
const std::string* requiredString(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    // Points into the JSON object itself, so that object must outlive the pointer; decode() keeps
    // it as a local until it returns.
    return found->get_ptr<const std::string*>();
}

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// `count` ASCII digits of `text` from `at` as a number, or -1.
int digits(QStringView text, qsizetype at, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // There is no bounds check here: the caller must know that at + count lies within the
        // text, which parseDate() ensures by its length test.
        const QChar c = text[at + i];
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

QString canonicalId(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseId(QStringView text) {
    // Length and hyphens are checked first because fromString() also takes other spellings, such
    // as one in braces.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i])) return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() also answers with the null UUID when it fails, so a null result stands only if
    // the text spells out that very id.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000") return std::nullopt;
    return id;
}

std::optional<QString> formatDate(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Checked after the change to UTC, which can move the year: 9999-12-31T23:30 at -01:00 falls
    // in year 10000. Within 1 to 9999, %04d gives exactly four digits, the width parseDate()
    // expects.
    if (day.year() < 1 || day.year() > 9999) return std::nullopt;
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second());
}

std::optional<QDateTime> parseDate(QStringView text) {
    // 2025-03-01T09:30:00Z or 2025-03-01T09:30:00+02:00
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z') return std::nullopt;
    } else {
        const QChar sign = text[19];
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || offsetHours < 0 || offsetHours > 23
            || offsetMinutes < 0 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // For +02:00 this is 7200, and subtracting it below turns 09:30 into 07:30 UTC; -02:00
        // gives -7200 and 11:30.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // digits() lets through numbers such as month 13 or second 60; QDate and QTime refuse them, as
    // they do 30 February.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The moment must lie where formatDate() can write it again: an offset can carry the first
    // or last day of the range into year 0 or 10000.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (utc.date().year() < 1 || utc.date().year() > 9999) return std::nullopt;
    return utc;
}

std::optional<QByteArray> encode(const Script& script) {
    const std::optional<QString> createdAt = formatDate(script.createdAt);
    const std::optional<QString> updatedAt = formatDate(script.updatedAt);
    if (!createdAt || !updatedAt) return std::nullopt;

    // Made an array explicitly: a default Json is null, which an empty alias list would leave in
    // the file and decode() would refuse.
    Json aliases = Json::array();
    for (const ScriptAlias& alias : script.aliases) {
        aliases.push_back(Json{{"display", utf8(alias.display)}, {"spoken", utf8(alias.spoken)}});
    }
    // nlohmann's objects keep their keys sorted, and it never escapes "/".
    const Json object = {
        {"aliases", std::move(aliases)},
        {"body", utf8(script.body)},
        {"createdAt", utf8(*createdAt)},
        {"direction", utf8(script.direction.rawValue())},
        {"id", utf8(canonicalId(script.id))},
        {"title", utf8(script.title)},
        {"updatedAt", utf8(*updatedAt)},
    };
    try {
        // The false keeps non-ASCII letters as UTF-8 instead of escaping them; strict makes dump()
        // throw on invalid UTF-8, which the catch turns into none.
        std::string text = object.dump(2, ' ', false, Json::error_handler_t::strict);
        text += '\n';
        return QByteArray::fromStdString(text);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Script> decode(QByteArrayView json) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, so
    // that has to be tested before any use.
    const Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;

    Script script;
    const std::string* body = requiredString(object, "body");
    const std::string* title = requiredString(object, "title");
    const std::string* id = requiredString(object, "id");
    const std::string* createdAt = requiredString(object, "createdAt");
    const std::string* updatedAt = requiredString(object, "updatedAt");
    if (!body || !title || !id || !createdAt || !updatedAt) return std::nullopt;

    const std::optional<QUuid> parsedId = parseId(fromUtf8(*id));
    const std::optional<QDateTime> created = parseDate(fromUtf8(*createdAt));
    const std::optional<QDateTime> updated = parseDate(fromUtf8(*updatedAt));
    if (!parsedId || !created || !updated) return std::nullopt;
    script.id = *parsedId;
    script.title = fromUtf8(*title);
    script.body = fromUtf8(*body);
    script.createdAt = *created;
    script.updatedAt = *updated;

    // A missing key leaves the default from Script's own initialiser in place, so changing that
    // default also changes how such files are read.
    if (const auto found = object.find("direction"); found != object.end()) {
        if (!found->is_string()) return std::nullopt;
        const std::optional<TextDirection> direction = TextDirection::fromRawValue(fromUtf8(found->get<std::string>()));
        if (!direction) return std::nullopt;
        script.direction = *direction;
    }

    if (const auto found = object.find("aliases"); found != object.end()) {
        if (!found->is_array()) return std::nullopt;
        // One bad element rejects the whole script; order and duplicates are kept as they stand in
        // the file.
        for (const Json& element : *found) {
            if (!element.is_object()) return std::nullopt;
            const std::string* display = requiredString(element, "display");
            const std::string* spoken = requiredString(element, "spoken");
            if (!display || !spoken) return std::nullopt;
            script.aliases.append(ScriptAlias{fromUtf8(*display), fromUtf8(*spoken)});
        }
    }
    return script;
}

}  // namespace ScriptCoding
