// The formats of library sync: the script payload, the WebDAV record files, listings, tags and
// status codes, the state files and the sync log.
#include "Sync/ScriptPayload.h"
#include "Sync/SyncEngineState.h"
#include "Sync/SyncLog.h"
#include "Sync/SyncStateFiles.h"
#include "Sync/WebDavProtocol.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "QtPrinting.h"

#include <gtest/gtest.h>

namespace {

// How long the log's writer may take on a loaded machine before the test gives up.
constexpr int kWaitMs = 60000;

Script sampleScript() {
    Script script;
    script.id = QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}"));
    script.title = QStringLiteral("Talk / intro");
    script.body = QString::fromUtf8("שלום [slide 2] world");
    script.direction = TextDirection::rtl;
    script.aliases = {ScriptAlias{QStringLiteral("AI"), QStringLiteral("ay eye")}};
    script.createdAt = QDateTime(QDate(2026, 1, 15), QTime(9, 30, 0), Qt::UTC);
    script.updatedAt = QDateTime(QDate(2026, 1, 15), QTime(9, 30, 7, 250), Qt::UTC);
    return script;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(ScriptPayload, keepsMillisecondsAndReadsWholeSecondsAndFractions) {
    const Script script = sampleScript();
    const std::optional<QByteArray> payload = ScriptPayload::encode(script);
    ASSERT_TRUE(payload.has_value());
    EXPECT_FALSE(payload->contains('\n'));  // compact
    const QJsonObject object = QJsonDocument::fromJson(*payload).object();
    EXPECT_EQ(object.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2026-01-15T09:30:07.250Z"));
    EXPECT_EQ(object.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-01-15T09:30:00Z"));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), ScriptCoding::canonicalId(script.id));
    EXPECT_EQ(ScriptPayload::decode(*payload), script);

    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const QDateTime second(QDate(2026, 1, 15), QTime(9, 30, 7), Qt::UTC);
    const Case cases[] = {
        {"2026-01-15T09:30:07Z", second},
        {"2026-01-15T09:30:07.5Z", second.addMSecs(500)},
        {"2026-01-15T09:30:07.123456789Z", second.addMSecs(123)},
        {"2026-01-15T11:30:07+02:00", second},
        {"2026-01-15T09:30:07.Z", std::nullopt},
        {"2026-01-15T09:30:07.1234567890Z", std::nullopt},
        {"2026-01-15T09:30:07.12x", std::nullopt},
        {"2026-01-15T09:30:07.5+02:00", std::nullopt},
        {"2026-01-15 09:30:07Z", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptPayload::parseDate(QString::fromLatin1(c.text)), c.expected) << c.text;

    // The rules of the script files hold otherwise: a missing required key fails.
    QJsonObject broken = object;
    broken.remove(QStringLiteral("title"));
    EXPECT_FALSE(ScriptPayload::decode(QJsonDocument(broken).toJson()).has_value());
    EXPECT_FALSE(ScriptPayload::decode("not json").has_value());
}

TEST(WebDavProtocol, statusCodesMapToTheSyncCodesOfEachOperation) {
    using Op = WebDavProtocol::Operation;
    struct Case {
        int status;
        Op operation;
        int code;
    };
    const Case cases[] = {
        {401, Op::listZone, SyncCode::notAuthenticated},
        {403, Op::updateRecord, SyncCode::permissionFailure},
        {404, Op::listZone, SyncCode::zoneNotFound},
        {404, Op::createRecord, SyncCode::zoneNotFound},
        {404, Op::updateRecord, SyncCode::unknownItem},
        {404, Op::fetchRecord, SyncCode::unknownItem},
        {409, Op::createRecord, SyncCode::zoneNotFound},
        {409, Op::updateRecord, SyncCode::zoneNotFound},
        {409, Op::createZone, SyncCode::serverRejectedRequest},
        {412, Op::updateRecord, SyncCode::serverRecordChanged},
        {412, Op::createRecord, SyncCode::serverRecordChanged},
        {423, Op::updateRecord, SyncCode::zoneBusy},
        {429, Op::listZone, SyncCode::requestRateLimited},
        {500, Op::fetchRecord, SyncCode::serviceUnavailable},
        {503, Op::updateRecord, SyncCode::serviceUnavailable},
        {507, Op::createRecord, SyncCode::quotaExceeded},
        {400, Op::createRecord, SyncCode::serverRejectedRequest},
        {405, Op::listZone, SyncCode::serverRejectedRequest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebDavProtocol::codeForStatus(c.status, c.operation), c.code) << c.status << " " << int(c.operation);

    EXPECT_EQ(WebDavProtocol::codeForNetworkError(QNetworkReply::ConnectionRefusedError), SyncCode::networkUnavailable);
    EXPECT_EQ(WebDavProtocol::codeForNetworkError(QNetworkReply::HostNotFoundError), SyncCode::networkUnavailable);
    EXPECT_EQ(WebDavProtocol::codeForNetworkError(QNetworkReply::RemoteHostClosedError), SyncCode::networkFailure);
    EXPECT_EQ(WebDavProtocol::codeForNetworkError(QNetworkReply::SslHandshakeFailedError), SyncCode::networkFailure);
    for (int code : {SyncCode::networkUnavailable, SyncCode::networkFailure, SyncCode::serviceUnavailable,
                     SyncCode::requestRateLimited, SyncCode::zoneBusy})
        EXPECT_TRUE(SyncCode::isTransient(code)) << code;
    for (int code : {SyncCode::unknownItem, SyncCode::serverRecordChanged, SyncCode::zoneNotFound, SyncCode::notAuthenticated,
                     SyncCode::permissionFailure, SyncCode::quotaExceeded})
        EXPECT_FALSE(SyncCode::isTransient(code)) << code;
}

TEST(WebDavProtocol, addressesAndNamesLetNothingOutsideTheFolderThrough) {
    struct Case {
        const char* text;
        const char* folder;  // empty: refused
        bool mayCarryPassword;
    };
    const Case cases[] = {
        {"https://cloud.example.com/remote.php/dav/files/ana/Cadenzo", "https://cloud.example.com/remote.php/dav/files/ana/Cadenzo/", true},
        {"  https://nas.local/dav/  ", "https://nas.local/dav/", true},
        {"http://127.0.0.1:8080/cadenzo", "http://127.0.0.1:8080/cadenzo/", true},
        {"http://localhost/x/", "http://localhost/x/", true},
        {"http://[::1]:81/x", "http://[::1]:81/x/", true},
        {"http://nas.local/dav", "http://nas.local/dav/", false},
        {"https://ana:secret@cloud.example.com/dav", "", false},
        {"https://cloud.example.com/dav?x=1", "", false},
        {"ftp://cloud.example.com/dav", "", false},
        {"cloud.example.com/dav", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const QUrl folder = WebDavProtocol::folderUrl(QString::fromLatin1(c.text));
        EXPECT_EQ(folder.toString(), QString::fromLatin1(c.folder)) << c.text;
        EXPECT_EQ(!WebDavProtocol::folderProblem(folder).has_value(), c.mayCarryPassword) << c.text;
    }
    const QUrl folder = WebDavProtocol::folderUrl(QStringLiteral("https://host/a b/"));
    EXPECT_EQ(WebDavProtocol::recordUrl(folder, QStringLiteral("ABC-1")).toEncoded(), QByteArray("https://host/a%20b/Library/ABC-1.json"));

    for (const char* name : {"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", "a", "x-y-1"})
        EXPECT_TRUE(WebDavProtocol::isValidRecordName(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "../x", "a/b", "a.b", "a b", "%2e%2e", "ü"})
        EXPECT_FALSE(WebDavProtocol::isValidRecordName(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(WebDavProtocol::isValidRecordName(QString(65, QLatin1Char('a'))));

    struct TagCase {
        const char* tag;
        const char* normalized;
    };
    const TagCase tags[] = {{"\"7-66\"", "\"7-66\""}, {"W/\"7-66\"", "\"7-66\""}, {"  \"a\" ", "\"a\""},
                            {"7-66", ""},           {"\"a\"b\"", ""},         {"", ""}};
    for (const TagCase& c : tags) EXPECT_EQ(WebDavProtocol::normalizeTag(c.tag), QByteArray(c.normalized)) << c.tag;
}

// An answer as Apache gives it, with the zone itself, a weak tag, an escaped name, a member
// folder, a file of another kind, a member without a tag (a record all the same), one address
// given in full and one relative to the zone; and addresses that lead out of it: another host,
// another port, a path that climbs out of the folder.
TEST(WebDavProtocol, aListingKeepsTheRecordFilesOfTheZoneWithTheirTags) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response><D:href>/my%20files/Library/</D:href>
<D:propstat><D:prop><D:getetag>W/"1000-1"</D:getetag><D:resourcetype><D:collection/></D:resourcetype></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/AAAA-1.json</D:href>
<D:propstat><D:prop><D:getetag>W/"7-6627c2f6eec7e"</D:getetag><D:resourcetype/></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/sub.json/</D:href>
<D:propstat><D:prop><D:getetag>"2"</D:getetag><D:resourcetype><D:collection/></D:resourcetype></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/notes.txt</D:href>
<D:propstat><D:prop><D:getetag>"3"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/NOTAG.json</D:href>
<D:propstat><D:prop><D:getetag/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/bad%2Fname.json</D:href>
<D:propstat><D:prop><D:getetag>"4"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>https://host/my%20files/Library/BBBB-2.json</D:href>
<D:propstat><D:prop><D:getetag>"9-aa"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>CCCC-3.json</D:href>
<D:propstat><D:prop><D:getetag>"5"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>http://other.invalid/my%20files/Library/F1.json</D:href>
<D:propstat><D:prop><D:getetag>"6"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>//other.invalid/my%20files/Library/F2.json</D:href>
<D:propstat><D:prop><D:getetag>"7"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>https://host:8443/my%20files/Library/F3.json</D:href>
<D:propstat><D:prop><D:getetag>"8"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/my%20files/Library/../Other/F4.json</D:href>
<D:propstat><D:prop><D:getetag>"9"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
</D:multistatus>)";
    const QUrl zone(QStringLiteral("https://host/my%20files/Library/"));
    const auto entries = WebDavProtocol::parseListing(xml, zone);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, (QList<SyncZoneEntry>{{QStringLiteral("AAAA-1"), "\"7-6627c2f6eec7e\""},
                                              {QStringLiteral("NOTAG"), ""},
                                              {QStringLiteral("BBBB-2"), "\"9-aa\""},
                                              {QStringLiteral("CCCC-3"), "\"5\""}}));
    EXPECT_FALSE(WebDavProtocol::parseListing("<html>not found</html>", zone).has_value());
    EXPECT_FALSE(WebDavProtocol::parseListing("<D:multistatus xmlns:D=\"DAV:\"><D:response>", zone).has_value());
}

// WebDAV needs no document type: an answer that declares one, with entities or without, is
// refused before anything of it is expanded.
TEST(WebDavProtocol, aListingWithADocumentTypeIsRefused) {
    const QByteArray body = R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/x/Library/A&e;.json</D:href>
<D:propstat><D:prop><D:getetag>"1"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)";
    for (const QByteArray& doctype : {QByteArray(R"(<!DOCTYPE D:multistatus [<!ENTITY e "B">]>)"),
                                      QByteArray(R"(<!DOCTYPE D:multistatus SYSTEM "http://127.0.0.1:1/dav.dtd">)")}) {
        QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>)" + doctype + body;
        if (!doctype.contains("ENTITY")) xml.replace("&e;", "B");
        EXPECT_FALSE(WebDavProtocol::parseListing(xml, QUrl(QStringLiteral("https://host/x/Library/"))).has_value()) << doctype.constData();
    }
}

// What tells that an answer Qt ended is not the server's whole answer, each on its own: a body
// not as long as its Content-Length (Qt at times ends such an answer without an error, when the
// connection closes), a transfer that ended in an error (a chunked answer has no length to
// compare with), and a record file or a listing that stops before its document is closed (Qt
// does not always report a chunked answer closed before its last chunk).
TEST(WebDavProtocol, anAnswerCutShortIsToldByItsLengthItsTransferOrItsDocument) {
    using WebDavProtocol::isCutShort;
    EXPECT_TRUE(isCutShort(200, QNetworkReply::NoError, 100, false, 50));
    EXPECT_TRUE(isCutShort(207, QNetworkReply::NoError, 100, false, 101));
    EXPECT_TRUE(isCutShort(200, QNetworkReply::RemoteHostClosedError, std::nullopt, false, 50));
    EXPECT_TRUE(isCutShort(207, QNetworkReply::RemoteHostClosedError, std::nullopt, false, 0));
    EXPECT_FALSE(isCutShort(200, QNetworkReply::NoError, 50, false, 50));
    EXPECT_FALSE(isCutShort(200, QNetworkReply::NoError, std::nullopt, false, 50));
    EXPECT_FALSE(isCutShort(200, QNetworkReply::NoError, 100, true, 400));  // unpacked on arrival
    EXPECT_FALSE(isCutShort(404, QNetworkReply::ContentNotFoundError, 100, false, 0));  // no body needed
    EXPECT_FALSE(isCutShort(0, QNetworkReply::ConnectionRefusedError, std::nullopt, false, 0));  // no answer at all

    const QByteArray record = WebDavProtocol::encodeRecordFile(
        SyncRecord{QStringLiteral("N"), {}, QByteArray(R"({"body":"a \"q\" {b} [c] \\","n":[1,{"x":null}],"e":{}})"),
                   QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC)});
    ASSERT_TRUE(WebDavProtocol::decodeRecordFile(QStringLiteral("N"), {}, record).has_value());
    for (qsizetype cut = 1; cut < record.size(); ++cut) EXPECT_TRUE(WebDavProtocol::jsonEndsEarly(record.left(cut))) << cut;
    EXPECT_FALSE(WebDavProtocol::jsonEndsEarly(record));
    EXPECT_FALSE(WebDavProtocol::jsonEndsEarly(record + "\n"));
    for (const char* whole : {"", "  ", "this is no record", "{\"a\":}", "[1] and more", "\"{\""})
        EXPECT_FALSE(WebDavProtocol::jsonEndsEarly(QByteArray(whole))) << whole;

    const QByteArray listing = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>/x/Library/A.json</D:href>
<D:propstat><D:prop><D:getetag>"1"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)";
    for (qsizetype cut = 1; cut < listing.size(); ++cut) EXPECT_TRUE(WebDavProtocol::xmlEndsEarly(listing.left(cut))) << cut;
    EXPECT_FALSE(WebDavProtocol::xmlEndsEarly(listing));
    EXPECT_FALSE(WebDavProtocol::xmlEndsEarly(""));
    EXPECT_FALSE(WebDavProtocol::xmlEndsEarly("<html>not found</html>"));
    EXPECT_FALSE(WebDavProtocol::xmlEndsEarly("<a></b>"));
}

TEST(WebDavProtocol, recordFilesCarryTheTwoFieldsAndMissingOnesStayMissing) {
    const std::optional<QByteArray> payload = ScriptPayload::encode(sampleScript());
    const SyncRecord record{QStringLiteral("N"), "\"1\"", payload, QDateTime(QDate(2026, 2, 1), QTime(8, 0, 0, 5), Qt::UTC)};
    const QByteArray file = WebDavProtocol::encodeRecordFile(record);
    const QJsonObject object = QJsonDocument::fromJson(file).object();
    EXPECT_EQ(object.value(QStringLiteral("recordType")).toString(), QStringLiteral("Script"));
    EXPECT_EQ(object.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2026-02-01T08:00:00.005Z"));
    EXPECT_TRUE(object.value(QStringLiteral("payload")).isObject());  // readable on the server

    const std::optional<SyncRecord> read = WebDavProtocol::decodeRecordFile(QStringLiteral("N"), "\"2\"", file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, QStringLiteral("N"));
    EXPECT_EQ(read->systemFields, QByteArray("\"2\""));
    EXPECT_EQ(read->updatedAt, record.updatedAt);
    ASSERT_TRUE(read->payload.has_value());
    EXPECT_EQ(ScriptPayload::decode(*read->payload), sampleScript());

    const std::optional<SyncRecord> bare = WebDavProtocol::decodeRecordFile(QStringLiteral("N"), "\"3\"", R"({"payload":"text","updatedAt":5})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->payload.has_value());
    EXPECT_FALSE(bare->updatedAt.has_value());
    // A file that is no JSON object, as an answer cut off half way, is no record at all.
    for (const QByteArray& broken : {QByteArray("\x01\x02"), file.left(file.size() / 2), QByteArray("[]")})
        EXPECT_FALSE(WebDavProtocol::decodeRecordFile(QStringLiteral("N"), "\"4\"", broken).has_value()) << broken.constData();
}

TEST(SyncStateFiles, roundTripAndReadCorruptFilesAsMissingOrEmpty) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("state")) + QStringLiteral("/Sync");
    // Reading never makes the folder.
    EXPECT_FALSE(SyncStateFiles::readEngineState(folder).read);
    EXPECT_FALSE(SyncStateFiles::readRecords(folder).read);
    EXPECT_FALSE(QFileInfo::exists(folder));

    SyncEngineState state;
    state.account = QStringLiteral("ana at https://h/");
    state.knownTags = {{QStringLiteral("A"), "\"1\""}, {QStringLiteral("B"), "\"2/3\""}};
    state.pendingRecordZoneChanges = {{PendingRecordZoneChange::Kind::save, QStringLiteral("A")},
                                      {PendingRecordZoneChange::Kind::remove, QStringLiteral("C")}};
    state.pendingZoneSave = true;
    state.knownDigests = {{QStringLiteral("B"), QByteArray(16, '\x7f')}};
    state.unconfirmed = {{QStringLiteral("A"), SentSave{QByteArray(16, '\x01'), {"\"0\"", "\"1\""}, {QByteArray(16, '\x02'), QByteArray(16, '\x03')}, "\"0\"", true}}};
    state.tagsUnmarked = true;
    EXPECT_EQ(SyncEngineState::deserialize(state.serialize()), state);
    // The states of earlier builds still read: without the tag a save replaced and whether the
    // server marked it, with one copy had instead of all, without the records sent and not yet
    // seen, and with them only named.
    QJsonObject earlier = QJsonDocument::fromJson(state.serialize()).object();
    earlier.remove(QStringLiteral("tagsUnmarked"));
    QJsonObject sentA = earlier.value(QStringLiteral("unconfirmed")).toObject().value(QStringLiteral("A")).toObject();
    sentA.remove(QStringLiteral("replaced"));
    sentA.remove(QStringLiteral("unmarked"));
    sentA.remove(QStringLiteral("digestsHad"));
    earlier.insert(QStringLiteral("unconfirmed"), QJsonObject{{QStringLiteral("A"), sentA}});
    std::optional<SyncEngineState> read = SyncEngineState::deserialize(QJsonDocument(earlier).toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->tagsUnmarked);
    EXPECT_EQ(read->unconfirmed, (QMap<QString, SentSave>{{QStringLiteral("A"), SentSave{QByteArray(16, '\x01'), {"\"0\"", "\"1\""}, {QByteArray(16, '\x03')}}}}));
    earlier.remove(QStringLiteral("knownDigests"));
    earlier.insert(QStringLiteral("unconfirmed"), QJsonArray{QStringLiteral("A")});
    read = SyncEngineState::deserialize(QJsonDocument(earlier).toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->unconfirmed, (QMap<QString, SentSave>{{QStringLiteral("A"), SentSave{}}}));
    EXPECT_TRUE(read->knownDigests.isEmpty());
    earlier.remove(QStringLiteral("unconfirmed"));
    read = SyncEngineState::deserialize(QJsonDocument(earlier).toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->unconfirmed.isEmpty());
    EXPECT_EQ(read->knownTags, state.knownTags);
    SyncStateFiles::writeEngineState(folder, state.serialize());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    const auto engine = SyncStateFiles::readEngineState(folder);
    ASSERT_TRUE(engine.read);
    EXPECT_EQ(engine.value, state.serialize());

    const QMap<QString, QByteArray> fields{{QStringLiteral("A"), QByteArray("\"1\"")}, {QStringLiteral("B"), QByteArray("\xff\xfe/")}};
    SyncStateFiles::writeRecords(folder, fields);
    const QByteArray recordsText = readFile(folder + QStringLiteral("/records.json"));
    EXPECT_FALSE(recordsText.contains('\n'));
    EXPECT_TRUE(recordsText.contains("\\/")) << recordsText.constData();  // slashes escaped
    EXPECT_EQ(QJsonDocument::fromJson(recordsText).object().value(QStringLiteral("A")).toString(), QStringLiteral("IjEi"));
    EXPECT_EQ(SyncStateFiles::readRecords(folder).value, fields);

    // Present but not decodable: the state is absent, the records empty.
    for (const QByteArray& junk : {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"version":2})")}) {
        writeFile(folder + QStringLiteral("/engine.json"), junk);
        const auto read = SyncStateFiles::readEngineState(folder);
        EXPECT_TRUE(read.read);
        EXPECT_FALSE(read.value.has_value()) << junk.constData();
    }
    for (const QByteArray& junk : {QByteArray("{"), QByteArray(R"({"A":1})"), QByteArray(R"({"A":"***"})")}) {
        writeFile(folder + QStringLiteral("/records.json"), junk);
        const auto read = SyncStateFiles::readRecords(folder);
        EXPECT_TRUE(read.read);
        EXPECT_TRUE(read.value.isEmpty()) << junk.constData();
    }

    const QDateTime came(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC);
    const QMap<QString, SyncStateFiles::Arrival> arrivals{{QStringLiteral("A"), {came, came.addSecs(600)}}};
    SyncStateFiles::writeArrivals(folder, arrivals);
    EXPECT_EQ(SyncStateFiles::readArrivals(folder), arrivals);
    writeFile(folder + QStringLiteral("/arrivals.json"), R"({"A":{"came":"2026-01-15T09:30:00Z"},"B":"x","C":{"came":"2026-01-15T09:30:00Z","dated":"2026-01-15T09:40:00Z"}})");
    EXPECT_EQ(SyncStateFiles::readArrivals(folder).keys(), QStringList{QStringLiteral("C")});
    SyncStateFiles::writeArrivals(folder, {});
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/arrivals.json")));

    const SyncStateFiles::LocalChanges changes{{QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("C")}};
    SyncStateFiles::writeLocalChanges(folder, changes);
    EXPECT_EQ(SyncStateFiles::readLocalChanges(folder), changes);
    SyncStateFiles::writeLocalChanges(folder, {});
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pending.json")));
    writeFile(folder + QStringLiteral("/pending.json"), R"({"changed":[1],"deleted":[]})");
    EXPECT_TRUE(SyncStateFiles::readLocalChanges(folder).isEmpty());
}

// Scripts set aside in "Removed/<day>" are never replaced, outlive the state files' removal,
// and go only when their day is more than 30 days past.
// "engine.json" as the build before this one wrote it: what it knows of tags, saves and changes
// reads; its digests, which took the dates' milliseconds in, are left out, so its copies are
// known by their tags and its saves go by the conflict rule.
TEST(SyncStateFiles, aStateAnEarlierBuildWroteStillReads) {
    const QByteArray written =
        R"({"account":"ana at https://h/","knownDigests":{"A":"AQEBAQEBAQEBAQEBAQEBAQ=="},"knownTags":{"A":"\"7\""},)"
        R"("pending":[{"save":"B"},{"delete":"C"}],"pendingZoneSave":false,)"
        R"("unconfirmed":{"B":{"digest":"AgICAgICAgICAgICAgICAg==","digestHad":"AwMDAwMDAwMDAwMDAwMDAw==","replaced":"\"3\"","tagsHad":["\"3\"","\"4\""]}},"version":1})";
    const std::optional<SyncEngineState> read = SyncEngineState::deserialize(written);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->account, QStringLiteral("ana at https://h/"));
    EXPECT_EQ(read->knownTags, (QMap<QString, QByteArray>{{QStringLiteral("A"), "\"7\""}}));
    EXPECT_TRUE(read->knownDigests.isEmpty());
    EXPECT_EQ(read->unconfirmed, (QMap<QString, SentSave>{{QStringLiteral("B"), SentSave{{}, {"\"3\"", "\"4\""}, {}, "\"3\""}}}));
    EXPECT_EQ(read->pendingRecordZoneChanges, (QList<PendingRecordZoneChange>{{PendingRecordZoneChange::Kind::save, QStringLiteral("B")},
                                                                              {PendingRecordZoneChange::Kind::remove, QStringLiteral("C")}}));
}

TEST(SyncStateFiles, scriptsSetAsideStayThirtyDaysAndOutliveTheStateFiles) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("removed")) + QStringLiteral("/Sync");
    const QDate day(2026, 1, 15);
    EXPECT_EQ(SyncStateFiles::setAside(folder, QStringLiteral("A"), "first", day), std::nullopt);
    EXPECT_EQ(SyncStateFiles::setAside(folder, QStringLiteral("A"), "second", day), std::nullopt);
    EXPECT_EQ(SyncStateFiles::setAside(folder, QStringLiteral("B"), "later", day.addDays(1)), std::nullopt);
    EXPECT_EQ(readFile(folder + QStringLiteral("/Removed/2026-01-15/A.json")), QByteArray("first"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Removed/2026-01-15/A-2.json")), QByteArray("second"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Removed/2026-01-16/B.json")), QByteArray("later"));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Removed/2026-01-15/A.json")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());

    // The state files go (an account switch); what was set aside stays.
    SyncStateFiles::writeRecords(folder, {{QStringLiteral("A"), "\"1\""}});
    SyncStateFiles::writeLocalChanges(folder, {{QStringLiteral("A")}, {}});
    SyncStateFiles::removeAll(folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Removed"});

    QDir().mkpath(folder + QStringLiteral("/Removed/not a day"));
    SyncStateFiles::pruneRemoved(folder, day.addDays(30));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Removed/2026-01-15/A.json")));
    SyncStateFiles::pruneRemoved(folder, day.addDays(31));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Removed/2026-01-15")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Removed/2026-01-16/B.json")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Removed/not a day")));
}

TEST(SyncLog, linesAreStampedWithTheUtcTimeOfDayAndTheFileStaysUnderItsCap) {
    using namespace std::chrono;
    const sys_days day = year(2026) / January / 15;
    EXPECT_EQ(SyncLog::line(QStringLiteral("refresh done"), day + hours(9) + minutes(41) + seconds(7) + milliseconds(999)),
              "09:41:07  refresh done\n");
    EXPECT_EQ(SyncLog::line(QString::fromUtf8("fetched 1 changed, 0 deleted ✓"), day), "00:00:00  fetched 1 changed, 0 deleted ✓\n");
    // A server's error text stays on its line.
    EXPECT_EQ(SyncLog::line(QStringLiteral("refresh failed: 500\r\n09:00:00  refresh done"), day),
              "00:00:00  refresh failed: 500\\r\\n09:00:00  refresh done\n");

    // A log folder removed while the program runs comes back; a file over the cap starts again.
    QDir(QFileInfo(SyncLog::path()).path()).removeRecursively();
    SyncLog::write(QStringLiteral("first"));
    ASSERT_TRUE(TestSupport::waitUntil([] { return readFile(SyncLog::path()).endsWith("  first\n"); }, kWaitMs));
    writeFile(SyncLog::path(), QByteArray(SyncLog::kSizeLimit + 1, 'x'));
    SyncLog::write(QStringLiteral("after the cap"));
    ASSERT_TRUE(TestSupport::waitUntil([] { return readFile(SyncLog::path()).endsWith("  after the cap\n"); }, kWaitMs));
    EXPECT_EQ(readFile(SyncLog::path()).size(), qsizetype(sizeof "00:00:00  after the cap\n" - 1));
}
