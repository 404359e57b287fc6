/*
 * Reads and writes single JSON values strictly: each reader checks the kind of the value, then its
 * range where it has one, and throws through fail() instead of returning a guess. object(),
 * required(), optional() and caseOf() find the members, and the read functions turn them into
 * values. The integer readers depend on how the parser stores numbers: non-negative integer tokens
 * as unsigned, negative ones as signed, and those with a fraction or exponent as floating point.
 * Pointers and references returned here lead into the caller's document and live no longer than
 * it.
 */
#include "CadenzoKit/RemoteJson.h"

#include <cmath>
#include <limits>

namespace RemoteJson {
namespace {

using Kind = RemoteCodingError::Kind;

// Marked noreturn so that readers with a result can end in fail() without a return after it.
[[noreturn]] void fail(Kind kind, const std::string& description) { throw RemoteCodingError(kind, description); }

const char* kindName(const Json& value) { return value.type_name(); }

// A float token counts as a whole number when it has no fraction and is small enough that the
// double cannot have rounded it (2^53); anything larger must be written as an integer token.
constexpr double kLargestExactDouble = 9007199254740992.0;

// 3.0 passes and 3.5 does not; infinity and NaN are refused. The bound also keeps the casts to
// 64-bit integers that follow within range.
bool wholeFloat(double value) {
    return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kLargestExactDouble;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

const Json& object(const Json& value, const char* what) {
    if (!value.is_object())
        fail(Kind::typeMismatch, std::string("Expected an object for ") + what + ", found " + kindName(value) + ".");
    return value;
}

// find() on a value that is not an object gives end(), so such a value is reported as a missing
// key; check with object() first to get a typeMismatch.
const Json& required(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) fail(Kind::keyNotFound, std::string("No value associated with key \"") + key + "\".");
    if (found->is_null()) fail(Kind::valueNotFound, std::string("Null value found for key \"") + key + "\".");
    return *found;
}

const Json* optional(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

int caseOf(const Json& value, std::initializer_list<const char*> cases, const char* what, const Json*& payload) {
    object(value, what);
    int index = -1;
    int count = 0;
    int position = 0;
    // Goes through all the names instead of stopping at the first match, so that two cases in one
    // object are noticed: {"play":{},"pause":{}} counts 2 and throws, while {"play":{},"x":1}
    // counts 1 and is read as play.
    for (const char* name : cases) {
        const auto found = value.find(name);
        if (found != value.end()) {
            ++count;
            index = position;
            payload = &*found;
        }
        ++position;
    }
    if (count != 1) fail(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    // A count of 1 means the loop set `payload` and `index` exactly once, so both can be used from
    // here on.
    if (!payload->is_object())
        fail(Kind::typeMismatch, std::string("Expected an object for the case \"") + cases.begin()[index] + "\", found " +
                                     kindName(*payload) + ".");
    return index;
}

QString readString(const Json& value) {
    if (!value.is_string()) fail(Kind::typeMismatch, std::string("Expected a string, found ") + kindName(value) + ".");
    const auto& text = value.get_ref<const std::string&>();
    // The size is passed along, so a zero character inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::int64_t readInt(const Json& value) {
    // is_number_integer() is also true for unsigned values, so these are excluded here and get the
    // range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775807 is the largest value accepted; one more throws instead of turning
        // negative.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(Kind::dataCorrupted, "Number " + std::to_string(number) + " does not fit in Int.");
        return static_cast<std::int64_t>(number);
    }
    // Lets a whole number written as 5.0 or 5e0 be read as 5, while 5.5 throws.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!wholeFloat(number)) fail(Kind::dataCorrupted, "Number " + value.dump() + " is not a whole number.");
        return static_cast<std::int64_t>(number);
    }
    fail(Kind::typeMismatch, std::string("Expected an integer, found ") + kindName(value) + ".");
}

std::uint64_t readUInt64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Parsed text arrives here only when negative, but a Json built in code from a signed integer
    // is stored this way even when positive, so the sign is tested.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0) fail(Kind::dataCorrupted, "Number " + std::to_string(number) + " is negative.");
        return static_cast<std::uint64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!wholeFloat(number) || number < 0)
            fail(Kind::dataCorrupted, "Number " + value.dump() + " is not a whole number of UInt64.");
        return static_cast<std::uint64_t>(number);
    }
    fail(Kind::typeMismatch, std::string("Expected an unsigned integer, found ") + kindName(value) + ".");
}

std::uint32_t readUInt32(const Json& value) {
    // Negative and fractional numbers are already refused by this call; 4294967295 then passes and
    // 4294967296 throws.
    const std::uint64_t number = readUInt64(value);
    if (number > std::numeric_limits<std::uint32_t>::max())
        fail(Kind::dataCorrupted, "Number " + std::to_string(number) + " does not fit in UInt32.");
    return static_cast<std::uint32_t>(number);
}

double readDouble(const Json& value) {
    // Integer tokens count too, which writeDouble() relies on: it writes 2.0 as 2, and that must
    // come back as 2.0.
    if (!value.is_number()) fail(Kind::typeMismatch, std::string("Expected a number, found ") + kindName(value) + ".");
    const double number = value.get<double>();
    // A number too large for a double (1e400) would arrive as infinity; refuse it instead.
    if (!std::isfinite(number)) fail(Kind::dataCorrupted, "Number " + value.dump() + " is not representable as a Double.");
    return number;
}

bool readBool(const Json& value) {
    if (!value.is_boolean()) fail(Kind::typeMismatch, std::string("Expected a Bool, found ") + kindName(value) + ".");
    return value.get<bool>();
}

QByteArray readData(const Json& value) {
    if (!value.is_string()) fail(Kind::typeMismatch, std::string("Expected a Base64 string, found ") + kindName(value) + ".");
    const auto& text = value.get_ref<const std::string&>();
    // Standard Base64 only: the RFC 4648 alphabet, whole groups of four, "=" only as padding.
    bool valid = text.size() % 4 == 0;
    std::size_t padding = 0;
    // Stops at the first fault. An empty string passes and gives empty bytes.
    for (std::size_t i = 0; valid && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++padding;
            // Padding may stand only in the last two places: in "QQ==" the first one is at index
            // 2, and 2 + 2 reaches the size 4, while in "Q===" it is at index 1 and fails.
            valid = i + 2 >= text.size();
        } else {
            // Once padding has begun no other character may follow, so "QQ=A" is refused.
            valid = padding == 0 && isBase64Character(c);
        }
    }
    if (!valid || padding > 2) fail(Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    // By default fromBase64() skips characters it does not know, so the checks above must come
    // first. The raw wrapper copies nothing and is needed only during this call.
    return QByteArray::fromBase64(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
}

Json writeString(const QString& text) { return text.toStdString(); }

Json writeDouble(double value) {
    // The JSON library would write such a value as null, which required() on the reading side
    // refuses.
    if (!std::isfinite(value)) fail(Kind::invalidValue, "Unable to encode Double " + std::to_string(value) + " directly in JSON.");
    // 2.0 becomes 2 and 0.5 stays 0.5; a whole value beyond 2^53, such as 1e300, also stays a
    // floating-point number.
    if (wholeFloat(value)) return static_cast<std::int64_t>(value);
    return value;
}

Json writeData(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

bool sameText(const QString& a, const QString& b) {
    // The cheap comparison settles most cases; only differing texts are normalized, after which
    // "é" as one character equals "e" with a combining accent.
    if (a == b) return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace RemoteJson
