/*
 * Turns a recording project, or a single caption, into JSON bytes and back. Going out, Writer
 * builds a whole Json tree and dump() makes it into text; coming in, parse() makes the tree and
 * the read functions walk it from the top. A value that cannot be written or read throws from
 * whatever depth it lies at, and the entry point answers with nullopt, so no half-filled result
 * gets out. Member names stand both in Writer and in the read functions and must agree.
 */
#include "ProjectCoding.h"

#include "Scripts/ScriptCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ProjectCoding {
namespace {

using Json = nlohmann::json;

// Thrown inside the reader and the writer, caught at their entry points.
struct Unreadable {};
// Carries the path of the member that stopped the writing, such as "steps[0].takes[2].trimIn", up
// to encode().
struct Unwritable {
    QString member;
};

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// ---- writing

class Writer {
public:
    // JSON has no form for NaN or infinity, and the library would write null for them, which
    // required() turns down on reading and optional() takes for an absent member.
    Json number(double value, const QString& member) const {
        if (!std::isfinite(value)) throw Unwritable{member};
        return value;
    }

    Json date(const QDateTime& value, const QString& member) const {
        const std::optional<QString> text = ScriptCoding::formatDate(value);
        if (!text) throw Unwritable{member};
        return utf8(*text);
    }

    static Json id(const QUuid& value) { return utf8(ScriptCoding::canonicalId(value)); }

    // Starts from an explicit array because a default Json is null: an empty list would otherwise
    // be written as null and refused on reading.
    static Json strings(const QStringList& list) {
        Json array = Json::array();
        for (const QString& text : list) array.push_back(utf8(text));
        return array;
    }

    // `member` is the path of this caption and serves only to name a failure: with "captions[3]",
    // a NaN in the first word start is reported as "captions[3].wordStarts[0]". The word starts
    // are checked before the end and the start, so they are named first if several are bad.
    Json caption(const Caption& caption, const QString& member) const {
        Json starts = Json::array();
        for (qsizetype i = 0; i < caption.wordStarts.size(); ++i) {
            starts.push_back(number(caption.wordStarts[i], member + QStringLiteral(".wordStarts[%1]").arg(i)));
        }
        return Json{{"end", number(caption.end, member + QStringLiteral(".end"))},
                    {"id", id(caption.id)},
                    {"lines", strings(caption.lines)},
                    {"needsReview", caption.needsReview},
                    {"start", number(caption.start, member + QStringLiteral(".start"))},
                    {"wordStarts", std::move(starts)}};
    }

    Json take(const Take& take, const QString& member) const {
        Json object{{"createdAt", date(take.createdAt, member + QStringLiteral(".createdAt"))},
                    {"duration", number(take.duration, member + QStringLiteral(".duration"))},
                    {"file", utf8(take.file)},
                    {"id", id(take.id)},
                    {"isStarred", take.isStarred},
                    {"subclips", strings(take.subclips)},
                    {"trimIn", number(take.trimIn, member + QStringLiteral(".trimIn"))}};
        // An unset trimOut leaves the member out altogether, which readTake() reads back as unset.
        if (take.trimOut) object["trimOut"] = number(*take.trimOut, member + QStringLiteral(".trimOut"));
        return object;
    }

    Json step(const RecordingStep& step, const QString& member) const {
        Json takes = Json::array();
        for (qsizetype i = 0; i < step.takes.size(); ++i) {
            takes.push_back(take(step.takes[i], member + QStringLiteral(".takes[%1]").arg(i)));
        }
        Json object{{"id", id(step.id)}, {"takes", std::move(takes)}, {"text", utf8(step.text)}, {"title", utf8(step.title)}};
        if (step.selectedTakeID) object["selectedTakeID"] = id(*step.selectedTakeID);
        return object;
    }

    // Captions and steps are built first and the two dates last, so if both captions[0].end and
    // createdAt cannot be written, the failure names captions[0].end.
    Json project(const RecordingProject& project) const {
        Json aliases = Json::array();
        for (const ScriptAlias& alias : project.aliases) {
            aliases.push_back(Json{{"display", utf8(alias.display)}, {"spoken", utf8(alias.spoken)}});
        }
        Json captions = Json::array();
        for (qsizetype i = 0; i < project.captions.size(); ++i) {
            captions.push_back(caption(project.captions[i], QStringLiteral("captions[%1]").arg(i)));
        }
        Json steps = Json::array();
        for (qsizetype i = 0; i < project.steps.size(); ++i) {
            steps.push_back(step(project.steps[i], QStringLiteral("steps[%1]").arg(i)));
        }
        const ExportSettings& settings = project.exportSettings;
        const Json exportSettings{{"autoTrim", settings.autoTrim},
                                  {"captionStyle", utf8(ExportSettings::rawValue(settings.captionStyle))},
                                  {"codec", utf8(ExportSettings::rawValue(settings.codec))},
                                  {"highPass", settings.highPass},
                                  {"limitTo1080", settings.limitTo1080},
                                  {"loudness", utf8(ExportSettings::rawValue(settings.loudness))},
                                  {"noiseReduction", settings.noiseReduction},
                                  {"padding", number(settings.padding, QStringLiteral("export.padding"))},
                                  {"writeSubtitleFiles", settings.writeSubtitleFiles}};
        const Json framing{{"aspect", utf8(Framing::rawValue(project.framing.aspect))},
                           {"centerX", number(project.framing.centerX, QStringLiteral("framing.centerX"))},
                           {"centerY", number(project.framing.centerY, QStringLiteral("framing.centerY"))}};

        Json object{{"aliases", std::move(aliases)},
                    {"captions", std::move(captions)},
                    {"createdAt", date(project.createdAt, QStringLiteral("createdAt"))},
                    {"export", exportSettings},
                    {"framing", framing},
                    {"id", id(project.id)},
                    {"steps", std::move(steps)},
                    {"title", utf8(project.title)},
                    {"updatedAt", date(project.updatedAt, QStringLiteral("updatedAt"))}};
        if (project.captionsMadeFrom) object["captionsMadeFrom"] = utf8(*project.captionsMadeFrom);
        if (project.scriptID) object["scriptID"] = id(*project.scriptID);
        if (project.scriptText) object["scriptText"] = utf8(*project.scriptText);
        // An empty list is still written, as [], which keeps it distinct from one that is not set.
        if (project.splitBefore) object["splitBefore"] = strings(*project.splitBefore);
        return object;
    }
};

// nlohmann's objects keep their members in ascending order of name. The text is pretty-
// printed and every "/" (which can only stand inside a string) is escaped, as the file has
// always been written.
QByteArray dump(const Json& value) {
    // Indents by two spaces and leaves non-ASCII text as UTF-8. Under strict, a string that is not
    // valid UTF-8 throws a Json::exception, which the encoding entry points catch.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::strict);
    QByteArray bytes;
    // Leaves room for one escape in 16 bytes: 1600 bytes of text reserve 1700. With more slashes
    // the array just grows.
    bytes.reserve(qsizetype(text.size() + text.size() / 16));
    for (const char c : text) {
        // Going byte by byte cannot split a character, since in UTF-8 the bytes of a multi-byte
        // character are 0x80 or above. The text a/b comes out as a\/b, which a JSON parser reads
        // back as a/b.
        if (c == '/') bytes.append('\\');
        bytes.append(c);
    }
    return bytes;
}

// ---- reading

const Json& required(const Json& object, const char* key) {
    // Null counts as missing. The returned reference points into the parsed document, which the
    // decoding entry points keep in a local until the reading is done.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw Unreadable{};
    return *found;
}

// Missing and null both give nullptr, and the caller then leaves its field unset. A member that is
// there with the wrong type still throws, in the function that reads its value.
const Json* optional(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

QString string(const Json& value) {
    if (!value.is_string()) throw Unreadable{};
    return fromUtf8(value.get_ref<const std::string&>());
}

// Integers pass too, so 2 and 2.0 both give 2.0; a number in quotes does not.
double number(const Json& value) {
    if (!value.is_number()) throw Unreadable{};
    return value.get<double>();
}

bool boolean(const Json& value) {
    if (!value.is_boolean()) throw Unreadable{};
    return value.get<bool>();
}

// Returns its own argument once the type is checked, so it can stand in a range-for. The argument
// must outlive the loop, as references into the document do.
const Json& array(const Json& value) {
    if (!value.is_array()) throw Unreadable{};
    return value;
}

const Json& object(const Json& value) {
    if (!value.is_object()) throw Unreadable{};
    return value;
}

QUuid uuid(const Json& value) {
    const std::optional<QUuid> id = ScriptCoding::parseId(string(value));
    if (!id) throw Unreadable{};
    return *id;
}

QDateTime date(const Json& value) {
    const std::optional<QDateTime> date = ScriptCoding::parseDate(string(value));
    if (!date) throw Unreadable{};
    return *date;
}

QStringList strings(const Json& value) {
    QStringList list;
    for (const Json& element : array(value)) list.append(string(element));
    return list;
}

// `fromRaw` answers nullopt for a text it does not know, and one such text makes the whole
// document unreadable; there is no fallback to a default. The view it gets looks into a temporary
// string that is gone after this statement, so it must not be kept.
template <typename Value>
Value enumeration(const Json& value, std::optional<Value> (*fromRaw)(QStringView)) {
    const std::optional<Value> parsed = fromRaw(string(value));
    if (!parsed) throw Unreadable{};
    return *parsed;
}

Caption readCaption(const Json& value) {
    const Json& json = object(value);
    Caption caption;
    caption.id = uuid(required(json, "id"));
    caption.start = number(required(json, "start"));
    caption.end = number(required(json, "end"));
    caption.lines = strings(required(json, "lines"));
    caption.needsReview = boolean(required(json, "needsReview"));
    for (const Json& start : array(required(json, "wordStarts"))) caption.wordStarts.append(number(start));
    return caption;
}

Take readTake(const Json& value) {
    const Json& json = object(value);
    Take take;
    take.createdAt = date(required(json, "createdAt"));
    take.duration = number(required(json, "duration"));
    take.file = string(required(json, "file"));
    take.id = uuid(required(json, "id"));
    take.isStarred = boolean(required(json, "isStarred"));
    take.subclips = strings(required(json, "subclips"));
    take.trimIn = number(required(json, "trimIn"));
    if (const Json* trimOut = optional(json, "trimOut")) take.trimOut = number(*trimOut);
    return take;
}

RecordingStep readStep(const Json& value) {
    const Json& json = object(value);
    RecordingStep step;
    step.id = uuid(required(json, "id"));
    if (const Json* selected = optional(json, "selectedTakeID")) step.selectedTakeID = uuid(*selected);
    for (const Json& take : array(required(json, "takes"))) step.takes.append(readTake(take));
    step.text = string(required(json, "text"));
    step.title = string(required(json, "title"));
    return step;
}

// Each setting is required. A new one read the same way would make files written without it
// unreadable; reading it through optional() would leave the default in place.
ExportSettings readExportSettings(const Json& value) {
    const Json& json = object(value);
    ExportSettings settings;
    settings.autoTrim = boolean(required(json, "autoTrim"));
    settings.captionStyle = enumeration(required(json, "captionStyle"), &ExportSettings::captionStyleFromRawValue);
    settings.codec = enumeration(required(json, "codec"), &ExportSettings::codecFromRawValue);
    settings.highPass = boolean(required(json, "highPass"));
    settings.limitTo1080 = boolean(required(json, "limitTo1080"));
    settings.loudness = enumeration(required(json, "loudness"), &ExportSettings::loudnessFromRawValue);
    settings.noiseReduction = boolean(required(json, "noiseReduction"));
    settings.padding = number(required(json, "padding"));
    settings.writeSubtitleFiles = boolean(required(json, "writeSubtitleFiles"));
    return settings;
}

Framing readFraming(const Json& value) {
    const Json& json = object(value);
    Framing framing;
    framing.aspect = enumeration(required(json, "aspect"), &Framing::aspectFromRawValue);
    framing.centerX = number(required(json, "centerX"));
    framing.centerY = number(required(json, "centerY"));
    return framing;
}

// Members are found by name, so their order in the file does not matter. Names not asked for are
// passed over, and are lost when the project is encoded again.
RecordingProject readProject(const Json& value) {
    const Json& json = object(value);
    RecordingProject project;
    for (const Json& alias : array(required(json, "aliases"))) {
        const Json& pair = object(alias);
        project.aliases.append(ScriptAlias{string(required(pair, "display")), string(required(pair, "spoken"))});
    }
    for (const Json& caption : array(required(json, "captions"))) project.captions.append(readCaption(caption));
    if (const Json* madeFrom = optional(json, "captionsMadeFrom")) project.captionsMadeFrom = string(*madeFrom);
    project.createdAt = date(required(json, "createdAt"));
    project.exportSettings = readExportSettings(required(json, "export"));
    project.framing = readFraming(required(json, "framing"));
    project.id = uuid(required(json, "id"));
    if (const Json* scriptID = optional(json, "scriptID")) project.scriptID = uuid(*scriptID);
    if (const Json* scriptText = optional(json, "scriptText")) project.scriptText = string(*scriptText);
    if (const Json* splitBefore = optional(json, "splitBefore")) project.splitBefore = strings(*splitBefore);
    for (const Json& step : array(required(json, "steps"))) project.steps.append(readStep(step));
    project.title = string(required(json, "title"));
    project.updatedAt = date(required(json, "updatedAt"));
    return project;
}

// The parsed document, or discarded when the bytes are not JSON (numbers too large for a
// 64-bit float included).
Json parse(QByteArrayView bytes) {
    // The last two arguments mean no callback and no exceptions. The callers parse outside their
    // try blocks and must test is_discarded() before reading.
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace

// On failure `failedMember`, if given, receives the member's path, or the library's message when
// the library threw. On success it is left untouched, so it means something only after nullopt.
std::optional<QByteArray> encode(const RecordingProject& project, QString* failedMember) {
    try {
        return dump(Writer().project(project));
    } catch (const Unwritable& failure) {
        if (failedMember != nullptr) *failedMember = failure.member;
    } catch (const Json::exception& failure) {
        if (failedMember != nullptr) *failedMember = QString::fromUtf8(failure.what());
    }
    return std::nullopt;
}

// Bytes that are not JSON, a missing required member and a wrong type all give the same nullopt,
// without telling which it was.
std::optional<RecordingProject> decode(QByteArrayView json) {
    const Json document = parse(json);
    if (document.is_discarded()) return std::nullopt;
    try {
        return readProject(document);
    } catch (const Unreadable&) {
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

// The path "caption" is dropped with the exception; the caller learns only that the encoding
// failed.
std::optional<QByteArray> encodeCaption(const Caption& caption) {
    try {
        return dump(Writer().caption(caption, QStringLiteral("caption")));
    } catch (const Unwritable&) {
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

// Expects the bare caption object that encodeCaption() writes. An encoded project gives nullopt,
// as it has no "start" at its top level.
std::optional<Caption> decodeCaption(QByteArrayView json) {
    const Json document = parse(json);
    if (document.is_discarded()) return std::nullopt;
    try {
        return readCaption(document);
    } catch (const Unreadable&) {
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

}  // namespace ProjectCoding
