/*
 * Turns a RemoteMessage into a JSON object with one key, the name of its case, whose value is an
 * object holding that case's fields, and reads such an object back. The variant's index, the Kind
 * enumerators and the list of names share one order, and the casts between them rest on it.
 * Writing picks a branch by kind(), and reading picks one by the name that caseOf finds. A key
 * must be spelled alike in both switches, or a message written here could no longer be read here.
 */
#include "CadenzoKit/RemoteMessage.h"

#include "CadenzoKit/RemoteJson.h"

using namespace RemoteJson;

namespace {

// A macro because the same list is needed twice, as the array below and as the braced argument of
// caseOf. Its order must be that of Kind and of Payload. The assertions compare only the counts,
// so two swapped names would still compile and would label each other's messages.
#define CADENZO_MESSAGE_CASES \
    "hello", "pairRequest", "pairAccept", "command", "ack", "state", "ping", "pong", "refused", "script"

constexpr const char* kCaseNames[] = {CADENZO_MESSAGE_CASES};
static_assert(std::size(kCaseNames) == RemoteMessage::kCaseCount);
static_assert(std::variant_size_v<RemoteMessage::Payload> == RemoteMessage::kCaseCount);

}  // namespace

// Structs that hold a QString directly have a written-out comparison so that text goes through
// sameText instead of QString's own operator. The other cases use the defaulted one from the
// header.
bool operator==(const RemoteMessage::Hello& a, const RemoteMessage::Hello& b) {
    return sameText(a.deviceID, b.deviceID) && sameText(a.name, b.name) && a.version == b.version;
}

bool operator==(const RemoteMessage::PairRequest& a, const RemoteMessage::PairRequest& b) {
    return sameText(a.deviceID, b.deviceID) && sameText(a.name, b.name) && a.publicKey == b.publicKey;
}

bool operator==(const RemoteMessage::PairAccept& a, const RemoteMessage::PairAccept& b) {
    return sameText(a.macID, b.macID) && sameText(a.macName, b.macName) && a.publicKey == b.publicKey;
}

bool operator==(const RemoteMessage::Refused& a, const RemoteMessage::Refused& b) { return sameText(a.reason, b.reason); }

bool operator==(const RemoteMessage::Script& a, const RemoteMessage::Script& b) {
    return sameText(a.title, b.title) && sameText(a.body, b.body);
}

// The enumerators count up from 0 without gaps, so the value is the array index: Kind::command is
// 3 and gives "command".
const char* RemoteMessage::caseName(Kind kind) { return kCaseNames[static_cast<std::size_t>(kind)]; }

Json RemoteMessage::toJson() const {
    Json inner = Json::object();
    switch (kind()) {
    case Kind::hello: {
        // as<T>() returns null for a type the variant does not hold. The dereference relies on
        // each label naming the struct at the same position in Payload.
        const auto& hello = *as<Hello>();
        inner["deviceID"] = writeString(hello.deviceID);
        inner["name"] = writeString(hello.name);
        inner["version"] = hello.version;
        break;
    }
    case Kind::pairRequest: {
        const auto& request = *as<PairRequest>();
        inner["deviceID"] = writeString(request.deviceID);
        inner["name"] = writeString(request.name);
        inner["publicKey"] = writeData(request.publicKey);
        break;
    }
    case Kind::pairAccept: {
        const auto& accept = *as<PairAccept>();
        inner["macID"] = writeString(accept.macID);
        inner["macName"] = writeString(accept.macName);
        inner["publicKey"] = writeData(accept.publicKey);
        break;
    }
    case Kind::command:
        // "_0" is the key for a payload without a name of its own; here it stands beside the named
        // "id".
        inner["_0"] = as<Command>()->command.toJson();
        inner["id"] = as<Command>()->id;
        break;
    case Kind::ack: inner["id"] = as<Ack>()->id; break;
    case Kind::state: inner["_0"] = as<State>()->state.toJson(); break;
    case Kind::ping: inner["_0"] = as<Ping>()->value; break;
    case Kind::pong: inner["_0"] = as<Pong>()->value; break;
    case Kind::refused: inner["reason"] = writeString(as<Refused>()->reason); break;
    case Kind::script:
        inner["title"] = writeString(as<Script>()->title);
        inner["body"] = writeString(as<Script>()->body);
        break;
    }
    Json json = Json::object();
    // A Ping with value 7 becomes {"ping":{"_0":7}}.
    json[caseName(kind())] = std::move(inner);
    return json;
}

RemoteMessage RemoteMessage::fromJson(const Json& value) {
    const Json* payload = nullptr;
    // The result is used as an index into the list, hence the cast to Kind. The call also has to
    // point payload at the inner object, which is dereferenced on the next line.
    const auto kind = static_cast<Kind>(caseOf(value, {CADENZO_MESSAGE_CASES}, "RemoteMessage", payload));
    const Json& inner = *payload;
    switch (kind) {
    case Kind::hello: {
        // The struct is filled field by field and becomes a RemoteMessage only at the return, so a
        // throw from a missing or ill-typed field leaves no half-read message behind.
        Hello hello;
        hello.deviceID = readString(required(inner, "deviceID"));
        hello.name = readString(required(inner, "name"));
        hello.version = readInt(required(inner, "version"));
        return hello;
    }
    case Kind::pairRequest: {
        PairRequest request;
        request.deviceID = readString(required(inner, "deviceID"));
        request.name = readString(required(inner, "name"));
        request.publicKey = readData(required(inner, "publicKey"));
        return request;
    }
    case Kind::pairAccept: {
        PairAccept accept;
        accept.macID = readString(required(inner, "macID"));
        accept.macName = readString(required(inner, "macName"));
        accept.publicKey = readData(required(inner, "publicKey"));
        return accept;
    }
    case Kind::command: {
        Command command;
        command.command = RemoteCommand::fromJson(required(inner, "_0"));
        command.id = readUInt32(required(inner, "id"));
        return command;
    }
    case Kind::ack: return Ack{readUInt32(required(inner, "id"))};
    case Kind::state: return State{RemoteState::fromJson(required(inner, "_0"))};
    case Kind::ping: return Ping{readUInt64(required(inner, "_0"))};
    case Kind::pong: return Pong{readUInt64(required(inner, "_0"))};
    case Kind::refused: return Refused{readString(required(inner, "reason"))};
    case Kind::script: {
        Script script;
        script.title = readString(required(inner, "title"));
        script.body = readString(required(inner, "body"));
        return script;
    }
    }
    // The switch has no default, so this line covers a kind outside the ten enumerators and keeps
    // control from running off the end without a return value.
    throw RemoteCodingError(RemoteCodingError::Kind::dataCorrupted, "Unknown case.");
}
