/*
 * Converts commands to and from a JSON object with one key, the case name, whose value is an
 * object with the payload, as in {"setSpeed":{"_0":2}}. Both directions switch on the kind, name
 * only the cases that carry values and leave the others to the default branch. The name list, the
 * Kind enumerators and the variant's alternatives must keep one order, because an index into one
 * is used for the others.
 */
#include "CadenzoKit/RemoteCommand.h"

#include "CadenzoKit/RemoteJson.h"

using namespace RemoteJson;

namespace {

// A macro because the same list is needed twice, as the array below and as the initializer list
// that fromJson() passes to caseOf().
#define CADENZO_COMMAND_CASES                                                                                     \
    "togglePlay", "play", "pause", "faster", "slower", "setSpeed", "backOneLine", "nextCue", "previousCue",      \
        "goToCue", "scroll", "holdSlow", "showPrompter", "hidePrompter", "setFollowsVoice", "nextSlide",           \
        "previousSlide", "studioRecord", "studioStop", "studioSelectStep", "requestScript", "editScript"

constexpr const char* kCaseNames[] = {CADENZO_COMMAND_CASES};
// These checks compare counts only; two names in swapped order would still compile and be read as
// each other's case.
static_assert(std::size(kCaseNames) == RemoteCommand::kCaseCount);
static_assert(std::variant_size_v<RemoteCommand::Payload> == RemoteCommand::kCaseCount);

template <std::size_t I = 0>
RemoteCommand emptyCase(std::size_t index) {
    if constexpr (I == std::variant_size_v<RemoteCommand::Payload>) {
        return RemoteCommand();
    } else {
        if (index == I) return RemoteCommand(std::variant_alternative_t<I, RemoteCommand::Payload>{});
        return emptyCase<I + 1>(index);
    }
}

}  // namespace

bool operator==(const RemoteCommand::EditScript& a, const RemoteCommand::EditScript& b) {
    return sameText(a.title, b.title) && sameText(a.body, b.body);
}

const char* RemoteCommand::caseName(Kind kind) { return kCaseNames[static_cast<std::size_t>(kind)]; }

Json RemoteCommand::toJson() const {
    Json inner = Json::object();
    switch (kind()) {
    case Kind::setSpeed: inner["_0"] = writeDouble(as<SetSpeed>()->speed); break;
    case Kind::goToCue: inner["_0"] = as<GoToCue>()->cue; break;
    case Kind::scroll: inner["lines"] = writeDouble(as<Scroll>()->lines); break;
    case Kind::holdSlow: inner["_0"] = as<HoldSlow>()->on; break;
    case Kind::setFollowsVoice: inner["_0"] = as<SetFollowsVoice>()->on; break;
    case Kind::studioSelectStep: inner["_0"] = as<StudioSelectStep>()->step; break;
    case Kind::editScript:
        inner["title"] = writeString(as<EditScript>()->title);
        inner["body"] = writeString(as<EditScript>()->body);
        break;
    // Cases without values keep the empty object, which must still be written because caseOf()
    // refuses a case whose value is not an object. A new case with values needs its own branch
    // here and in fromJson(), or they are silently lost.
    default: break;
    }
    Json json = Json::object();
    json[caseName(kind())] = std::move(inner);
    return json;
}

RemoteCommand RemoteCommand::fromJson(const Json& value) {
    const Json* inner = nullptr;
    // caseOf() throws unless exactly one name is present, so `inner` is set from here on.
    const auto kind = static_cast<Kind>(caseOf(value, {CADENZO_COMMAND_CASES}, "RemoteCommand", inner));
    switch (kind) {
    case Kind::setSpeed: return SetSpeed{readDouble(required(*inner, "_0"))};
    case Kind::goToCue: return GoToCue{readInt(required(*inner, "_0"))};
    case Kind::scroll: return Scroll{readDouble(required(*inner, "lines"))};
    case Kind::holdSlow: return HoldSlow{readBool(required(*inner, "_0"))};
    case Kind::setFollowsVoice: return SetFollowsVoice{readBool(required(*inner, "_0"))};
    case Kind::studioSelectStep: return StudioSelectStep{readInt(required(*inner, "_0"))};
    case Kind::editScript: {
        EditScript edit;
        edit.title = readString(required(*inner, "title"));
        edit.body = readString(required(*inner, "body"));
        return edit;
    }
    default: return emptyCase(static_cast<std::size_t>(kind));
    }
}
