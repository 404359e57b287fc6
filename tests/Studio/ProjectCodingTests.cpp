/*
 * Pins down the JSON form of a recording project in both directions. fullProject() and kFullFile
 * describe the same project, one as an object and one as text, so encoding is compared byte for
 * byte and decoding object for object. The decoding tests start from kFullFile, change one place
 * through a JSON pointer and look at whether a project still comes out. The encoding tests start
 * from the object and change its members instead. A new member therefore has to be added to the
 * fixture and the text together.
 */
#include "ProjectFixtures.h"

#include "Studio/ProjectCoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace {

using namespace ProjectFixtures;
using Json = nlohmann::json;

// The file of fullProject(): members in name order at every level, "/" escaped, ids in upper
// case, whole-second UTC time stamps, optional members present.
const char kFullFile[] = R"({
  "aliases": [
    {
      "display": "GPU",
      "spoken": "gee pee you"
    }
  ],
  "captions": [
    {
      "end": 2.25,
      "id": "99999999-8888-7777-6666-555555555555",
      "lines": [
        "שלום לכולם"
      ],
      "needsReview": true,
      "start": 0.5,
      "wordStarts": [
        0.5,
        1.2
      ]
    }
  ],
  "captionsMadeFrom": "v3|true|0.3|",
  "createdAt": "2025-03-01T09:30:00Z",
  "export": {
    "autoTrim": true,
    "captionStyle": "box",
    "codec": "hevc",
    "highPass": true,
    "limitTo1080": true,
    "loudness": "youtube",
    "noiseReduction": false,
    "padding": 0.3,
    "writeSubtitleFiles": true
  },
  "framing": {
    "aspect": "9:16",
    "centerX": 0.25,
    "centerY": 0.5
  },
  "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
  "scriptID": "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0",
  "scriptText": "## פתיחה\nשלום לכולם. Hello!",
  "splitBefore": [
    "Hello!"
  ],
  "steps": [
    {
      "id": "01234567-89AB-CDEF-0123-456789ABCDEF",
      "selectedTakeID": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
      "takes": [
        {
          "createdAt": "2025-03-01T09:31:00Z",
          "duration": 4.5,
          "file": "takes\/11111111-2222-3333-4444-555555555555.mov",
          "id": "11111111-2222-3333-4444-555555555555",
          "isStarred": false,
          "subclips": [],
          "trimIn": 0.0
        },
        {
          "createdAt": "2025-03-01T09:32:00Z",
          "duration": 6.25,
          "file": "takes\/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.mov",
          "id": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
          "isStarred": true,
          "subclips": [
            "takes\/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE-1.mov",
            "takes\/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE-2.mov"
          ],
          "trimIn": 0.5,
          "trimOut": 5.75
        }
      ],
      "text": "שלום לכולם.",
      "title": "פתיחה"
    },
    {
      "id": "FEDCBA98-7654-3210-FEDC-BA9876543210",
      "takes": [],
      "text": "Hello!",
      "title": "Step 2"
    }
  ],
  "title": "Launch \/ Q3 \"draft\"",
  "updatedAt": "2025-03-02T10:00:05Z"
})";

// dump() without an indent gives one compact line, so the edited files also show that decoding
// does not depend on the layout of kFullFile.
QByteArray bytes(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// The comparison is on bytes, so member order, indentation, the escaped slashes and the missing
// newline at the end are all part of what is fixed here.
TEST(ProjectCoding, writesTheFileForm) {
    EXPECT_EQ(ProjectCoding::encode(fullProject()), QByteArray(kFullFile));

    // Optional members without a value are left out; required ones are written even when empty.
    RecordingProject bare = fullProject();
    // Each member that may be absent is emptied, and so is the captions list, which may not be.
    // The two kinds must come out differently: no key at all for the first, an empty array for the
    // second.
    bare.scriptID.reset();
    bare.scriptText.reset();
    bare.splitBefore.reset();
    bare.captionsMadeFrom.reset();
    bare.captions.clear();
    bare.steps[0].selectedTakeID.reset();
    bare.steps[0].takes[1].trimOut.reset();
    // Parsed again because only the presence of keys matters from here on, not their text.
    const Json written = Json::parse(ProjectCoding::encode(bare).value().toStdString());
    for (const char* absent : {"scriptID", "scriptText", "splitBefore", "captionsMadeFrom"}) {
        EXPECT_FALSE(written.contains(absent)) << absent;
    }
    EXPECT_FALSE(written["steps"][0].contains("selectedTakeID"));
    EXPECT_FALSE(written["steps"][0]["takes"][1].contains("trimOut"));
    EXPECT_EQ(written["captions"], Json::array());
    EXPECT_EQ(written["steps"][1]["takes"], Json::array());
}

// Time stamps are written in whole seconds, so a project with milliseconds does not come back
// equal to itself. The test gives three stamps a fraction and expects each to be cut off, not
// rounded: 9:31:00.999 reads back as 9:31:00.
TEST(ProjectCoding, roundTripsExceptForFractionsOfSeconds) {
    RecordingProject project = fullProject();
    project.createdAt = at(1, 9, 30, 0, 750);
    project.steps[0].takes[0].createdAt = at(1, 9, 31, 0, 999);
    // 12:00:05.250 at two hours east of UTC is 10:00:05.250 UTC, so this one stamp tests the
    // change of zone and the loss of the fraction together.
    project.updatedAt = QDateTime(QDate(2025, 3, 2), QTime(12, 0, 5, 250), Qt::OffsetFromUTC, 2 * 3600);
    // The backslash, quotes, tab and slash need escaping in the file, while the Hebrew letters,
    // given here by code point, must survive as UTF-8.
    project.title = u8("A title with \\ / \"quotes\", tabs\t and \u05e9\u05dc\u05d5\u05dd");

    const std::optional<RecordingProject> read = ProjectCoding::decode(ProjectCoding::encode(project).value());
    ASSERT_TRUE(read);
    // Copied from the changed project, so the title is compared as well; just the three time
    // stamps are replaced by their whole seconds.
    RecordingProject expected = project;
    expected.createdAt = at(1, 9, 30, 0);
    expected.steps[0].takes[0].createdAt = at(1, 9, 31, 0);
    expected.updatedAt = at(2, 10, 0, 5);
    EXPECT_EQ(*read, expected);

    // A file as written reads back as the project it came from.
    EXPECT_EQ(ProjectCoding::decode(QByteArrayView(kFullFile)), fullProject());
}

// One change to the full file, made through its JSON pointer.
struct Edit {
    const char* pointer;
    std::function<void(Json&, const Json::json_pointer&)> apply;
};

// Erases by key in the parent: "/aliases/0/display" takes "display" out of the object at
// "/aliases/0". The last part must name a member of an object, since nlohmann throws when an array
// is asked to erase by key.
void remove(Json& json, const Json::json_pointer& at) { json[at.parent_pointer()].erase(at.back()); }
// The value is captured by copy because the returned function outlives the call. Assigning through
// the pointer also creates a last member that is not there yet, which the "/extra" edits depend
// on.
auto setTo(Json value) { return [value](Json& json, const Json::json_pointer& at) { json[at] = value; }; }

// Parses the full file anew on each call, so an edit never meets the traces of an earlier one and
// a refusal can be put down to that single change.
std::optional<RecordingProject> decodeEdited(const Edit& edit) {
    Json json = Json::parse(kFullFile);
    edit.apply(json, Json::json_pointer(edit.pointer));
    return ProjectCoding::decode(bytes(json));
}

// Null counts as missing for these members. The second take is the one used because it is filled
// in completely, and a member inside a list is enough to refuse the whole file: nothing is dropped
// or replaced by a default.
TEST(ProjectCoding, everyRequiredMemberIsRequiredAtEveryLevel) {
    const char* const kRequired[] = {
        "/aliases", "/captions", "/createdAt", "/export", "/framing", "/id", "/steps", "/title", "/updatedAt",
        "/aliases/0/display", "/aliases/0/spoken",
        "/captions/0/id", "/captions/0/start", "/captions/0/end", "/captions/0/lines", "/captions/0/needsReview",
        "/captions/0/wordStarts",
        "/export/autoTrim", "/export/captionStyle", "/export/codec", "/export/highPass", "/export/limitTo1080",
        "/export/loudness", "/export/noiseReduction", "/export/padding", "/export/writeSubtitleFiles",
        "/framing/aspect", "/framing/centerX", "/framing/centerY",
        "/steps/0/id", "/steps/0/takes", "/steps/0/text", "/steps/0/title",
        "/steps/0/takes/1/createdAt", "/steps/0/takes/1/duration", "/steps/0/takes/1/file", "/steps/0/takes/1/id",
        "/steps/0/takes/1/isStarred", "/steps/0/takes/1/subclips", "/steps/0/takes/1/trimIn",
    };
    // The pointer is printed with each failure, as one loop runs through all levels.
    for (const char* pointer : kRequired) {
        EXPECT_EQ(decodeEdited({pointer, remove}), std::nullopt) << "without " << pointer;
        EXPECT_EQ(decodeEdited({pointer, setTo(nullptr)}), std::nullopt) << "null in " << pointer;
    }
}

// Each edit keeps the JSON well formed and spoils one value: a wrong type, an unknown name, or a
// known one in the wrong case or spelling. Ids need their hyphens and take no braces, though QUuid
// itself would read the braced form, and a time stamp may not carry a fraction of a second.
TEST(ProjectCoding, valuesOfTheWrongFormMakeTheFileUnreadable) {
    const Edit kEdits[] = {
        {"/title", setTo(12)},
        {"/steps", setTo(Json::object())},
        {"/steps/0/takes/1/duration", setTo("6.25")},
        {"/steps/0/takes/1/isStarred", setTo(1)},
        {"/steps/0/takes/1/subclips/0", setTo(7)},
        {"/captions/0/wordStarts/1", setTo("1.2")},
        {"/captions/0/lines", setTo("one line")},
        {"/splitBefore/0", setTo(false)},
        {"/aliases/0", setTo("GPU")},
        {"/framing/aspect", setTo("16:10")},
        {"/framing/aspect", setTo("9x16")},
        {"/export/codec", setTo("H264")},
        {"/export/loudness", setTo("Social")},
        {"/export/captionStyle", setTo("outline")},
        {"/id", setTo("6F9619FF8B86D011B42D00C04FC964FF")},
        {"/scriptID", setTo("not a uuid")},
        {"/steps/0/selectedTakeID", setTo("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")},
        {"/createdAt", setTo("2025-03-01 09:30:00")},
        {"/updatedAt", setTo("2025-03-02T10:00:05.250Z")},
        {"/steps/0/takes/0/createdAt", setTo(1740821460)},
        {"/captions/0/id", setTo(nullptr)},
    };
    for (const Edit& edit : kEdits) EXPECT_EQ(decodeEdited(edit), std::nullopt) << edit.pointer;

    // Whole texts instead of edits: nothing at all, a root that is not an object, an object cut
    // short, and a number too large for a double. Each must end in nullopt and not in an
    // exception.
    for (const char* text : {"", "[]", "{", "null", "{\"title\": 1e400}"}) {
        EXPECT_EQ(ProjectCoding::decode(QByteArrayView(text)), std::nullopt) << text;
    }
}

// For an optional member, absent and null mean the same. A member that is present still has to
// have the right form, as the edits of "/splitBefore/0" and "/scriptID" in the test before show.
TEST(ProjectCoding, optionalMembersAndUnknownMembersAreLenient) {
    const Edit kEdits[] = {
        {"/scriptID", remove},          {"/scriptText", setTo(nullptr)},
        {"/splitBefore", remove},       {"/captionsMadeFrom", setTo(nullptr)},
        {"/steps/0/selectedTakeID", remove}, {"/steps/0/takes/1/trimOut", setTo(nullptr)},
        {"/extra", setTo("ignored")},   {"/steps/0/takes/0/extra", setTo(Json::object({{"a", 1}}))},
        {"/captions/0/extra", setTo(true)}, {"/export/extra", setTo(nullptr)},
        {"/framing/extra", setTo(3)},   {"/aliases/0/extra", setTo("x")},
        // Lower-case ids, a numeric zone offset and whole numbers for seconds are read too.
        {"/id", setTo("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
        {"/updatedAt", setTo("2025-03-02T12:00:05+02:00")},
        {"/steps/0/takes/1/trimIn", setTo(0.5)},
    };
    // Only tells that the file was read; the comparison below checks what was read.
    for (const Edit& edit : kEdits) EXPECT_NE(decodeEdited(edit), std::nullopt) << edit.pointer;

    // One optional member is erased and another set to null, and both must read as no value. The
    // unknown member in framing must leave no trace, and the duration is set to the number it
    // already had.
    RecordingProject expected = fullProject();
    expected.captionsMadeFrom.reset();
    expected.steps[0].takes[1].trimOut.reset();
    Json json = Json::parse(kFullFile);
    json.erase("captionsMadeFrom");
    json["steps"][0]["takes"][1]["trimOut"] = nullptr;
    json["steps"][0]["takes"][1]["duration"] = 6.25;
    json["framing"]["extra"] = Json::array({1, 2});
    EXPECT_EQ(ProjectCoding::decode(bytes(json)), expected);
}

// JSON has no way to write NaN or infinity, so encoding gives up on the whole project and reports
// which member stopped it. Two time stamps are treated alike: an invalid one, and one in the year
// 10000, which does not fit the four-digit year of the file.
TEST(ProjectCoding, theWriterRefusesNumbersThatAreNotFinite) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        // The path expected in the report. It follows the names in the file, so the C++ member
        // exportSettings.padding is reported as "export.padding", and list positions count from
        // zero.
        const char* member;
        std::function<void(RecordingProject&)> spoil;
    };
    const Case kCases[] = {
        {"steps[0].takes[1].duration", [](RecordingProject& p) { p.steps[0].takes[1].duration = kInfinity; }},
        {"steps[0].takes[1].trimIn", [](RecordingProject& p) { p.steps[0].takes[1].trimIn = kNaN; }},
        {"steps[0].takes[1].trimOut", [](RecordingProject& p) { p.steps[0].takes[1].trimOut = -kInfinity; }},
        {"framing.centerY", [](RecordingProject& p) { p.framing.centerY = kNaN; }},
        {"export.padding", [](RecordingProject& p) { p.exportSettings.padding = kNaN; }},
        {"captions[0].start", [](RecordingProject& p) { p.captions[0].start = kNaN; }},
        {"captions[0].wordStarts[1]", [](RecordingProject& p) { p.captions[0].wordStarts[1] = kInfinity; }},
        {"updatedAt", [](RecordingProject& p) { p.updatedAt = QDateTime(); }},
        {"steps[0].takes[0].createdAt", [](RecordingProject& p) { p.steps[0].takes[0].createdAt = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC); }},
    };
    for (const Case& c : kCases) {
        RecordingProject project = fullProject();
        c.spoil(project);
        // Filled by encode through the pointer; the calls elsewhere leave the argument out, so the
        // report is optional.
        QString failed;
        EXPECT_EQ(ProjectCoding::encode(project, &failed), std::nullopt) << c.member;
        EXPECT_EQ(failed, QString::fromLatin1(c.member));
    }
}

// A caption can also be written and read by itself, under the same rules as inside a project: all
// six members are required and unknown ones are ignored.
TEST(ProjectCoding, captionObjects) {
    const Caption caption = fullProject().captions[0];
    const QByteArray written = ProjectCoding::encodeCaption(caption).value();
    EXPECT_EQ(ProjectCoding::decodeCaption(written), caption);
    for (const char* key : {"id", "start", "end", "lines", "needsReview", "wordStarts"}) {
        // Parsed again for every key, so exactly one is missing each time.
        Json json = Json::parse(written.toStdString());
        json.erase(key);
        EXPECT_EQ(ProjectCoding::decodeCaption(bytes(json)), std::nullopt) << "without " << key;
    }
    Json json = Json::parse(written.toStdString());
    json["speaker"] = "ignored";
    EXPECT_EQ(ProjectCoding::decodeCaption(bytes(json)), caption);
}

}  // namespace
