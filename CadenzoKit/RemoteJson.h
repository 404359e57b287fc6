#pragma once

#include "CadenzoKit/RemoteCodingError.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>

// The strict JSON reading and writing rules that every remote value shares: integers read
// exactly (never through a double), one case key per enumeration, Base64 for bytes, and text
// compared as Unicode so that canonically equivalent strings are equal.
namespace RemoteJson {

using Json = nlohmann::json;

// The value must be a JSON object; `what` names the value being read in the error.
const Json& object(const Json& value, const char* what);
// A required member: missing or null throws.
const Json& required(const Json& object, const char* key);
// An optional member: absent and null both give nullptr.
const Json* optional(const Json& object, const char* key);

// Reads an enumeration's one case: the members named in `cases` are looked at, others ignored;
// exactly one must be present and its value must be an object. Returns the index into `cases`
// and sets `payload` to the inner object.
int caseOf(const Json& value, std::initializer_list<const char*> cases, const char* what, const Json*& payload);

QString readString(const Json& value);
std::int64_t readInt(const Json& value);
std::uint32_t readUInt32(const Json& value);
std::uint64_t readUInt64(const Json& value);
double readDouble(const Json& value);
bool readBool(const Json& value);
QByteArray readData(const Json& value);

Json writeString(const QString& text);
// Integral values are written without a fraction; infinite and NaN values throw.
Json writeDouble(double value);
Json writeData(const QByteArray& bytes);

// Unicode equality: canonically equivalent strings (composed or decomposed) are equal.
bool sameText(const QString& a, const QString& b);

}  // namespace RemoteJson
