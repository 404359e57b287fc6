/*
 * Checks how a script pin is kept in QSettings: that it survives a save and a load, which bytes
 * are written, and which stored data loads as no pin. The fixture clears the settings around each
 * test, so no test sees another's pin. Some tests read or write the raw value through storedBytes
 * and store, so the stored format is checked apart from a plain round trip.
 */
#include "Scripts/ScriptPin.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Must be the key that ScriptPin itself uses, since the helpers below go to QSettings directly.
const QString kKey = QStringLiteral("meeting.pin");

class ScriptPinTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::clearSettings(); }
    void TearDown() override { TestSupport::clearSettings(); }

    static QByteArray storedBytes() { return QSettings().value(kKey).toByteArray(); }
    static void store(const QVariant& value) { QSettings().setValue(kKey, value); }
};

// The 250 ms are a quarter of a second, which a double holds exactly, so the round trip can be
// compared with plain equality.
const ScriptPin kPin{QUuid::fromString(QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b")),
                     QDateTime(QDate(2026, 3, 2), QTime(14, 0, 0, 250), Qt::UTC),
                     QDateTime(QDate(2026, 3, 2), QTime(15, 0, 0, 250), Qt::UTC)};

}  // namespace

TEST_F(ScriptPinTest, roundTripsThroughTheSettings) {
    ScriptPin::save(kPin);
    const auto loaded = ScriptPin::load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, kPin);
}

TEST_F(ScriptPinTest, storesOneCompactObjectWithAnUpperCaseIdAndReferenceDateSeconds) {
    ScriptPin::save(kPin);
    const QByteArray bytes = storedBytes();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(' '));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(object.value(QStringLiteral("scriptID")).toString(), QStringLiteral("6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B"));
    // 2026-03-02T14:00:00.25Z is 794,152,800.25 s after 2001-01-01T00:00:00Z.
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("start")).toDouble(), 794152800.25);
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("end")).toDouble(), 794156400.25);
}

TEST_F(ScriptPinTest, readsAPinWrittenWithMembersInAnyOrderAndLowerCaseId) {
    // A start of 0 is the reference date itself, and 794156400 is 15:00:00Z on 2026-03-02, an hour
    // after the 794152800 of 14:00.
    store(QByteArray(R"({"end":794156400,"scriptID":"6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b","start":0})"));
    const auto loaded = ScriptPin::load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->scriptID, kPin.scriptID);
    EXPECT_EQ(loaded->start, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(loaded->end, QDateTime(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC));
}

TEST_F(ScriptPinTest, savingNothingRemovesThePin) {
    ScriptPin::save(kPin);
    ScriptPin::save(std::nullopt);
    EXPECT_FALSE(QSettings().contains(kKey));
    EXPECT_FALSE(ScriptPin::load().has_value());
}

TEST_F(ScriptPinTest, aPinThatCannotBeEncodedRemovesTheKey) {
    ScriptPin::save(kPin);
    // A null QDateTime has no count of seconds to write. The pin saved just before must go too,
    // not stay behind as if it were current.
    ScriptPin::save(ScriptPin{kPin.scriptID, QDateTime(), kPin.end});
    EXPECT_FALSE(QSettings().contains(kKey));
}

TEST_F(ScriptPinTest, storedDataThatIsNotAPinLoadsAsNothing) {
    // The objects fail one rule each: a missing end, a start given as text, an id that is no UUID,
    // one in braces (which QUuid::fromString alone would accept), an id given as a number, and an
    // end of 1e300 seconds, a valid JSON number far beyond what QDateTime can hold.
    const char* const kCases[] = {
        "",
        "not json",
        "[1,2,3]",
        R"({"scriptID":"6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B","start":0})",
        R"({"scriptID":"6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B","start":"0","end":1})",
        R"({"scriptID":"not-a-uuid","start":0,"end":1})",
        R"({"scriptID":"{6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B}","start":0,"end":1})",
        R"({"scriptID":42,"start":0,"end":1})",
        R"({"scriptID":"6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B","start":0,"end":1e300})",
    };
    for (const char* data : kCases) {
        store(QByteArray(data));
        EXPECT_FALSE(ScriptPin::load().has_value()) << data;
    }
}

TEST_F(ScriptPinTest, anEndedPinStaysStored) {
    const ScriptPin ended{kPin.scriptID, QDateTime(QDate(2020, 1, 1), QTime(9, 0), Qt::UTC),
                          QDateTime(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC)};
    ScriptPin::save(ended);
    EXPECT_EQ(ScriptPin::load(), std::optional<ScriptPin>(ended));
}
