/*
 * Checks the ZIP writer and reader against each other, and the reader against broken input.
 * Archives come either from createZipArchive() or, where an exact or contradictory layout is
 * needed, from StoredZip. Some damage must be refused on opening and some can only show on
 * extraction, so the tests fix at which of the two steps the error appears.
 */
#include "Platform/Localization.h"
#include "Platform/ZipArchive.h"

#include "StoredZip.h"

#include <gtest/gtest.h>

namespace {

// Collects the pieces that extract() hands to its callback; an error thrown by extract() passes
// through to the test.
QByteArray read(const ZipReader& reader, const QString& path, std::size_t chunk = 16384) {
    QByteArray out;
    reader.extract(path, chunk, [&](const char* data, std::size_t size) { out.append(data, static_cast<qsizetype>(size)); });
    return out;
}

// The document has to stay the first entry, because the damage test below reaches into its data by
// byte position.
QByteArray sampleArchive(const QByteArray& contents) {
    auto writer = createZipArchive();
    writer->addFile(QStringLiteral("word/document.xml"), contents, QDateTime::currentDateTimeUtc());
    writer->addFile(QStringLiteral("[Content_Types].xml"), "<Types/>", QDateTime::currentDateTimeUtc());
    return writer->finish();
}

}  // namespace

TEST(ZipArchive, writtenEntriesReadBackInChunks) {
    QByteArray big;
    for (int i = 0; i < 5000; ++i) big += "line " + QByteArray::number(i) + " שלום\n";
    const auto reader = openZipArchive(sampleArchive(big));
    EXPECT_EQ(reader->uncompressedSize(QStringLiteral("word/document.xml")), std::optional<std::uint64_t>(big.size()));
    EXPECT_EQ(read(*reader, QStringLiteral("word/document.xml"), 1000), big);
    EXPECT_EQ(read(*reader, QStringLiteral("[Content_Types].xml")), QByteArray("<Types/>"));
    // Names are case-sensitive. Asking for the size of an absent entry gives no value, whereas
    // extracting one throws.
    EXPECT_FALSE(reader->uncompressedSize(QStringLiteral("word/Document.xml")).has_value());
    EXPECT_THROW(read(*reader, QStringLiteral("missing.xml")), ZipArchiveError);
}

TEST(ZipArchive, rejectsWhatIsNotAnArchiveAndDamagedEntries) {
    // Starting with the signature of a local header is not enough to be accepted as an archive.
    EXPECT_THROW(openZipArchive(QByteArray("PK\x03\x04 not really a zip file")), ZipArchiveError);
    EXPECT_THROW(openZipArchive(QByteArray()), ZipArchiveError);

    // The changing numbers keep the text from shrinking too far, so the compressed data reaches
    // past the bytes damaged below.
    QByteArray text;
    for (int i = 0; i < 2000; ++i) text += "paragraph " + QByteArray::number(i * 7919) + "\n";
    QByteArray archive = sampleArchive(text);
    // Damage the compressed data of the first entry (it follows the 30-byte local header and
    // the 17-byte name): inflating or the checksum must fail.
    for (int i = 60; i < 90; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5a);
    // The directory at the end of the archive is untouched, so opening succeeds and the damage
    // shows only when the entry is read.
    const auto reader = openZipArchive(archive);
    EXPECT_THROW(read(*reader, QStringLiteral("word/document.xml")), ZipArchiveError);
}

TEST(ZipArchive, aCallbackCanStopTheExtraction) {
    const auto reader = openZipArchive(sampleArchive(QByteArray(100000, 'x')));
    std::size_t seen = 0;
    EXPECT_THROW(reader->extract(QStringLiteral("word/document.xml"), 16384,
                                 [&](const char*, std::size_t size) {
                                     // The first chunk brings the count to 16384, which is below
                                     // the limit; the second brings it to 32768 and throws. The
                                     // final count shows that no further chunk arrives, and the
                                     // exception must come out with its own type.
                                     seen += size;
                                     if (seen > 20000) throw std::length_error("enough");
                                 }),
                 std::length_error);
    EXPECT_EQ(seen, 32768u);
}

TEST(ZipArchive, archivesThatLeaveAnEntryInDoubtAreDamaged) {
    // The expected message below is the English text.
    Localization::setLanguage(QStringLiteral("en"));
    const QByteArray name("word/document.xml");
    const QByteArray other("word/other-xx.xml");
    // The Unicode path field is understood: an entry is found by the name it gives.
    const auto renamed = openZipArchive(StoredZip::build({{other, "<renamed/>", StoredZip::unicodePathField(other, name), {}}}));
    EXPECT_EQ(read(*renamed, QString::fromUtf8(name)), QByteArray("<renamed/>"));

    struct Case {
        const char* label;
        QList<StoredZip::Entry> entries;
    };
    // All three must fail on opening, before any entry is read. In the last one the stored names
    // differ, but the Unicode path field gives the second entry the name of the first.
    const Case cases[] = {
        {"a size of 0xFFFFFFFF without its ZIP64 field", {{name, "<w/>", {}, 0xFFFFFFFFu}}},
        {"one name written twice", {{name, "<first/>", {}, {}}, {name, "<second/>", {}, {}}}},
        {"a second name given through a Unicode path field",
         {{name, "<first/>", {}, {}}, {other, "<second/>", StoredZip::unicodePathField(other, name), {}}}},
    };
    for (const Case& c : cases) {
        try {
            openZipArchive(StoredZip::build(c.entries));
            ADD_FAILURE() << c.label << ": opened";
        } catch (const ZipArchiveError& error) {
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("The file is damaged and cannot be read.")) << c.label;
        }
    }
    Localization::setLanguage(QStringLiteral("he"));
}
