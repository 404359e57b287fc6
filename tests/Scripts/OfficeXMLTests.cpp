/*
 * Builds Word and PowerPoint packages in memory, passes their bytes to the OfficeXML functions and
 * compares the text, or the import error thrown, with values written out by hand. Most packages
 * come from OfficeFixtures as a map of part names to contents, so a test breaks one by removing or
 * replacing an entry before zipping. The Word tests cover paragraphs, text boxes, damaged XML and
 * finding the main part; the presentation tests follow slide order through the relationship parts
 * to the notes. The size tests cover a single entry, the total inflated and text repeated by
 * reference. The fixture sets English around each test, as the slide headings are expected in
 * English.
 */
#include "Scripts/ImportError.h"
#include "Scripts/OfficeXML.h"

#include "OfficeFixtures.h"
#include "StoredZip.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

using ScriptImporter::ImportError;

namespace {

// Runs `f` and gives the ImportError it throws, or none when it returns normally. An empty
// optional equals no error, so a call that unexpectedly succeeds fails the EXPECT_EQ around it. An
// exception of another type is not caught here: it leaves the test body and GoogleTest reports a
// failure.
template <typename F>
std::optional<ImportError> importErrorOf(F&& f) {
    try {
        f();
    } catch (const ImportError& error) {
        return error;
    }
    return std::nullopt;
}

class OfficeXMLTest : public ::testing::Test {
protected:
    // The language is set through a static call and so outlives a single test; it has to be in
    // place before text with slide headings is made.
    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }
    // Sets Hebrew whatever the language was before the test, so code that runs later in the same
    // process starts from Hebrew.
    void TearDown() override { Localization::setLanguage(QStringLiteral("he")); }
};

}  // namespace

// The empty paragraph still counts as a line, which is why two newlines stand between "line" and
// "Third". A break inside a run gives a newline within its paragraph, and the space before "line"
// is kept. Field instructions (PAGE) and deleted text (gone) leave nothing behind.
TEST_F(OfficeXMLTest, wordParagraphsBreaksAndTabs) {
    const QByteArray file = OfficeFixtures::docx(QStringLiteral(
        "<w:p><w:r><w:t>First</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> line</w:t></w:r></w:p>"
        "<w:p/>"
        "<w:p><w:r><w:t>Third</w:t><w:br/><w:t>wrapped</w:t><w:instrText>PAGE</w:instrText></w:r>"
        "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>"));
    EXPECT_EQ(OfficeXML::docxText(file), QStringLiteral("First\t line\n\nThird\nwrapped"));
}

// Each row is a whole package and the text it should give. Text boxes are the hard part: a box
// sits in the middle of its holder's runs, yet the holder's text must come out unbroken before the
// box's paragraphs.
TEST_F(OfficeXMLTest, wordEdgeCases) {
    // The strict variant of the format has its own namespace for the same elements, so a reader
    // that knew just the usual one would find no paragraphs here.
    const QString strict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
    // A text box anchored in a paragraph, written as Word does: the drawing first, the VML
    // picture as its fallback (here under Word 2007's "ve" prefix).
    const QString textBox = QStringLiteral(
        "<w:p><w:r><w:t xml:space=\"preserve\">before </w:t></w:r><w:r>"
        "<ve:AlternateContent xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<ve:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
        "<w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></ve:Choice>"
        "<ve:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></ve:Fallback>"
        "</ve:AlternateContent></w:r><w:r><w:t>after</w:t></w:r></w:p><w:p><w:r><w:t>next</w:t></w:r></w:p>");
    // `label` is there to name the failing row, since the rows share one loop and one line number.
    struct Case {
        const char* label;
        QByteArray file;
        QString expected;
    };
    // In the nested row, A is still open when B starts, and B when C does. Text met after a box
    // closes goes back to its holder, giving "Aa" and "Bb", and the order is that in which
    // paragraphs open: A, B, C, D, E. The foreign-namespace row expects empty text, not an error.
    // The truncated rows declare no namespace for "w" and are still read; of their paragraphs,
    // those whose end tag was reached survive, so "box" stays while its unfinished holders, "lost"
    // and "lost too", go.
    const Case cases[] = {
        {"another prefix for the same namespace", OfficeFixtures::docx(QStringLiteral("<x:p><x:r><x:t>Hi</x:t></x:r></x:p>"), QStringLiteral("x")), QStringLiteral("Hi")},
        {"the strict namespace", OfficeFixtures::docx(QStringLiteral("<w:p><w:r><w:t>Strict</w:t></w:r></w:p>"), QStringLiteral("w"), strict), QStringLiteral("Strict")},
        {"w in a foreign namespace is not Word's",
         OfficeFixtures::docx(QStringLiteral("<w:p><w:r><w:t>Hi</w:t></w:r></w:p>"), QStringLiteral("w"), QStringLiteral("urn:other")), QString()},
        {"a text box keeps its paragraph whole and follows it",
         OfficeFixtures::docx(QStringLiteral("<w:p><w:r><w:t>before</w:t></w:r><w:r><w:txbx><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbx></w:r>"
                                             "<w:r><w:t>after</w:t></w:r></w:p>")),
         QStringLiteral("beforeafter\nbox")},
        {"one alternative of a text box", OfficeFixtures::docx(textBox), QStringLiteral("before after\nbox\nnext")},
        {"text boxes within text boxes follow their holders in order",
         OfficeFixtures::docx(QStringLiteral("<w:p><w:r><w:t>A</w:t><w:txbx><w:p><w:r><w:t>B</w:t><w:txbx><w:p><w:r><w:t>C</w:t></w:r></w:p>"
                                             "<w:p><w:r><w:t>D</w:t></w:r></w:p></w:txbx><w:t>b</w:t></w:r></w:p></w:txbx><w:t>a</w:t></w:r></w:p>"
                                             "<w:p><w:r><w:t>E</w:t></w:r></w:p>")),
         QStringLiteral("Aa\nBb\nC\nD\nE")},
        {"tab stops are not tabs",
         OfficeFixtures::docx(QStringLiteral("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>")),
         QStringLiteral("a\tb")},
        // Malformed XML: the paragraphs completed before the error are kept.
        {"truncated part", OfficeFixtures::zip({{QStringLiteral("word/document.xml"), "<w:document><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p><w:p><w:r><w:t>lost"}}),
         QStringLiteral("kept")},
        {"truncated inside text boxes: the boxes' ended paragraphs stay",
         OfficeFixtures::zip({{QStringLiteral("word/document.xml"),
                               "<w:document><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p><w:p><w:r><w:t>lost</w:t><w:txbx><w:p><w:r><w:t>lost too</w:t>"
                               "<w:txbx><w:p><w:r><w:t>box</w:t></w:r></w:p><w:p><w:r><w:t>cut"}}),
         QStringLiteral("kept\nbox")},
    };
    for (const Case& c : cases) EXPECT_EQ(OfficeXML::docxText(c.file), c.expected) << c.label;
}

// Text boxes nested thousands deep (a generated document): every paragraph comes out, each
// holder before what it holds. The time this takes against the depth is in bench/Scripts.
TEST_F(OfficeXMLTest, deeplyNestedTextBoxesKeepEveryParagraphInOrder) {
    // Each level leaves three elements open (w:p, w:r, w:txbx), so about 15,000 are open at the
    // innermost point. A reader that recursed for each level would need stack in proportion.
    constexpr int kDepth = 5000;
    QString open;
    QString close;
    QStringList expected;
    for (int i = 0; i < kDepth; ++i) {
        open += QStringLiteral("<w:p><w:r><w:t>p%1</w:t><w:txbx>").arg(i);
        // The closing tags are the same at each level, so the order in which they are joined makes
        // no difference.
        close.prepend(QStringLiteral("</w:txbx></w:r></w:p>"));
        // Level 0 is the outermost holder, so counting upwards already gives the expected order,
        // holder before held.
        expected.append(QStringLiteral("p%1").arg(i));
    }
    EXPECT_EQ(OfficeXML::docxText(OfficeFixtures::docx(open + close)), expected.join(u'\n'));
}

// The main part is chosen by relationship type, not by position: the core-properties relationship
// comes first and must be passed over. The leading slash in the target means the package root, so
// the entry looked up is "word/document2.xml".
TEST_F(OfficeXMLTest, wordMainPartFromThePackageRelationships) {
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"/word/document2.xml\"/>"
                            "</Relationships>";
    const QByteArray body = OfficeFixtures::documentPart(QStringLiteral("<w:p><w:r><w:t>Renamed</w:t></w:r></w:p>"));
    EXPECT_EQ(OfficeXML::docxText(OfficeFixtures::zip({{QStringLiteral("_rels/.rels"), rels}, {QStringLiteral("word/document2.xml"), body}})),
              QStringLiteral("Renamed"));
    // Once a relationship names the main part, an existing "word/document.xml" does not stand in
    // for it, and the error carries the name that was looked for. That usual path serves packages
    // without "_rels/.rels", such as those docx() makes.
    EXPECT_EQ(importErrorOf([&] { OfficeXML::docxText(OfficeFixtures::zip({{QStringLiteral("_rels/.rels"), rels}, {QStringLiteral("word/document.xml"), body}})); }),
              ImportError::unreadable(QStringLiteral("word/document2.xml")));
}

TEST_F(OfficeXMLTest, hostileArchivesFailCleanly) {
    // A readable archive without a main part is an ImportError naming the default path.
    EXPECT_EQ(importErrorOf([] { OfficeXML::docxText(OfficeFixtures::zip({{QStringLiteral("other.xml"), "<a/>"}})); }),
              ImportError::unreadable(QStringLiteral("word/document.xml")));
    // Bytes that are no archive raise the archive's own error type, so EXPECT_THROW is used here;
    // importErrorOf would let it through.
    EXPECT_THROW(OfficeXML::docxText(QByteArray("this is not a zip archive at all, only text")), ZipArchiveError);

    // An entry that really inflates past the limit.
    const QByteArray bomb = OfficeFixtures::zip({{QStringLiteral("word/document.xml"), QByteArray(ScriptImporter::kImportSizeLimit + 1, ' ')}});
    // The entry is one byte over the limit, so this also fixes the boundary.
    EXPECT_EQ(importErrorOf([&] { OfficeXML::docxText(bomb); }), ImportError::tooLarge());

    // The same entry claiming a small size in both headers: inflating is still stopped.
    QByteArray lying = bomb;
    // A ZIP file states an entry's size twice, in the local header (PK 3 4) and in the central
    // directory (PK 1 2). Both are patched, so that they agree on the false size. The archive has
    // one entry, so the first match of each signature is the one wanted.
    for (const QByteArray& signature : {QByteArray("PK\x03\x04", 4), QByteArray("PK\x01\x02", 4)}) {
        const qsizetype at = lying.indexOf(signature);
        // Stops the test before a position of -1 is used to write into the array.
        ASSERT_GE(at, 0);
        // The uncompressed size is a four-byte little-endian field, 22 bytes into the local header
        // and 24 into the central one. Writing 100, 0, 0, 0 makes it read as 100.
        const qsizetype sizeField = at + (signature[2] == '\x03' ? 22 : 24);
        lying[sizeField] = 100;
        lying[sizeField + 1] = lying[sizeField + 2] = lying[sizeField + 3] = 0;
    }
    // Two results are accepted: text no longer than the limit, or a LocalizedError. An exception
    // of another type still fails the test.
    try {
        const QString text = OfficeXML::docxText(lying);
        EXPECT_LE(text.size(), ScriptImporter::kImportSizeLimit);
    } catch (const LocalizedError&) {
        // tooLarge or the archive's own error: either way nothing past the limit was read.
    }
}

TEST_F(OfficeXMLTest, relationshipsAndPathResolution) {
    const auto map = OfficeXML::relationships(
        "<Relationships><Relationship Id=\"rId1\" Type=\"t1\" Target=\"a.xml\"/><Relationship Id=\"rId2\" Target=\"b.xml\"/>"
        "<Relationship Type=\"t3\" Target=\"c.xml\"/><Relationship Id=\"rId1\" Type=\"t4\" Target=\"d.xml\"/></Relationships>");
    // Four elements give two entries: the one without an Id is dropped, and the second rId1
    // replaces the first, type and target together. A missing Type is kept as an empty string.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("rId1")), (OfficeXML::Relationship{QStringLiteral("t4"), QStringLiteral("d.xml")}));
    EXPECT_EQ(map.value(QStringLiteral("rId2")), (OfficeXML::Relationship{QString(), QStringLiteral("b.xml")}));

    struct Case { const char* target; const char* folder; const char* expected; };
    // A leading slash ignores the folder, while "." and empty segments vanish. Each ".." removes
    // one segment and does nothing at the root: from "ppt", the first of three leaves the root,
    // the other two change nothing, and "x.xml" remains.
    const Case cases[] = {
        {"slides/slide1.xml", "ppt", "ppt/slides/slide1.xml"},
        {"../notesSlides/notesSlide1.xml", "ppt/slides", "ppt/notesSlides/notesSlide1.xml"},
        {"/ppt/slides/slide1.xml", "anything", "ppt/slides/slide1.xml"},
        {"./a//b.xml", "ppt/", "ppt/a/b.xml"},
        {"../../../x.xml", "ppt", "x.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeXML::resolve(QString::fromUtf8(c.target), QString::fromUtf8(c.folder)), QString::fromUtf8(c.expected)) << c.target;
}

// Numbers in the result follow the position in the presentation, not the file name: file 1 is
// listed second, so its notes belong to slide 2. The empty paragraph is dropped, "World" loses its
// surrounding white space, and the "7" of the fixture's slide-number placeholder must not appear.
TEST_F(OfficeXMLTest, speakerNotesInPresentationOrder) {
    // Slides listed as 3, 1, 2, 4; files 1 and 4 have notes.
    const QByteArray file = OfficeFixtures::zip(OfficeFixtures::pptxEntries(
        {3, 1, 2, 4}, {{1, {QStringLiteral("Hello"), QString(), QStringLiteral("  World\t")}}, {4, {QStringLiteral("Last")}}}));
    const auto notes = OfficeXML::slideNotes(file);
    // ASSERT, not EXPECT, because the lines below index the vector and must not run if it is
    // shorter.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_TRUE(notes[0].isEmpty());
    EXPECT_EQ(notes[1], (QStringList{QStringLiteral("Hello"), QStringLiteral("World")}));
    EXPECT_TRUE(notes[2].isEmpty());
    EXPECT_EQ(notes[3], QStringList{QStringLiteral("Last")});
    // Slides without notes keep their heading, so the numbering has no gaps. The heading carries a
    // marker in the form ScriptMarkup reads as a cue with a slide.
    EXPECT_EQ(OfficeXML::pptxText(file), QStringLiteral("## Slide 1 [[slide 1]]\n\n"
                                                         "## Slide 2 [[slide 2]]\nHello\nWorld\n\n"
                                                         "## Slide 3 [[slide 3]]\n\n"
                                                         "## Slide 4 [[slide 4]]\nLast"));
}

TEST_F(OfficeXMLTest, missingPartsOfAPresentation) {
    // Starts from a complete presentation; each case below copies it and removes one part, so a
    // failure points at that part alone.
    auto entries = OfficeFixtures::pptxEntries({1, 2}, {{1, {QStringLiteral("one")}}, {2, {QStringLiteral("two")}}});
    // A slide whose relationship part is missing has no notes; the import goes on.
    auto withoutRels = entries;
    withoutRels.remove(QStringLiteral("ppt/slides/_rels/slide1.xml.rels"));
    const auto notes = OfficeXML::slideNotes(OfficeFixtures::zip(withoutRels));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].isEmpty());
    EXPECT_EQ(notes[1], QStringList{QStringLiteral("two")});
    // A notes part that a slide names but the archive lacks fails the import.
    auto withoutNotes = entries;
    withoutNotes.remove(QStringLiteral("ppt/notesSlides/notesSlide2.xml"));
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(OfficeFixtures::zip(withoutNotes)); }),
              ImportError::unreadable(QStringLiteral("ppt/notesSlides/notesSlide2.xml")));
    // No notes anywhere, and no slides at all, are empty.
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(OfficeFixtures::zip(OfficeFixtures::pptxEntries({1, 2}, {}))); }), ImportError::empty());
    // A presentation without slides ends in the same error as one whose slides have no notes,
    // although the latter could have given bare headings.
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(OfficeFixtures::zip(OfficeFixtures::pptxEntries({}, {}))); }), ImportError::empty());
    auto withoutPresentation = entries;
    withoutPresentation.remove(QStringLiteral("ppt/presentation.xml"));
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(OfficeFixtures::zip(withoutPresentation)); }),
              ImportError::unreadable(QStringLiteral("ppt/presentation.xml")));
}

// The prefixes here differ from the usual "p" and "a" and are tied to their meaning by the
// declarations alone. The break splits one paragraph element into two entries, where a Word break
// stays inside its paragraph.
TEST_F(OfficeXMLTest, notesByNamespaceWhateverThePrefix) {
    const QByteArray part = "<pml:notes xmlns:pml=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                            "xmlns:dml=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><pml:cSld><pml:spTree>"
                            "<pml:sp><pml:nvSpPr><pml:nvPr><pml:ph type=\"body\"/></pml:nvPr></pml:nvSpPr><pml:txBody>"
                            "<dml:p><dml:r><dml:t>One</dml:t></dml:r><dml:br/><dml:r><dml:t>Two</dml:t></dml:r></dml:p>"
                            "</pml:txBody></pml:sp></pml:spTree></pml:cSld></pml:notes>";
    EXPECT_EQ(OfficeXML::notesParagraphs(part), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

TEST_F(OfficeXMLTest, presentationsThatNameOnePartManyTimesAreBounded) {
    // Slide ids that repeat one slide keep the sections the presentation asks for.
    EXPECT_EQ(OfficeXML::pptxText(OfficeFixtures::zip(OfficeFixtures::pptxEntries({1, 1, 1}, {{1, {QStringLiteral("Same")}}}))),
              QStringLiteral("## Slide 1 [[slide 1]]\nSame\n\n## Slide 2 [[slide 2]]\nSame\n\n## Slide 3 [[slide 3]]\nSame"));

    // 2,000 slide ids naming one slide whose notes hold 64 KiB of text: refused, not a body
    // of 128 million characters.
    const QStringList notes(64, QString(1024, QLatin1Char('n')));
    // The fixture's map holds one slide part and one notes part however often file 1 is listed;
    // what repeats is the slide id. The text asked for is 2,000 times 65,536 characters, about 131
    // million.
    const QByteArray amplifying = OfficeFixtures::zip(OfficeFixtures::pptxEntries(QList<int>(2000, 1), {{1, notes}}));
    // Shows that the package itself is small, so a check on the input's size alone would not stop
    // it.
    EXPECT_LT(amplifying.size(), 64 * 1024);
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(amplifying); }), ImportError::tooLarge());

    // Distinct notes parts, each within the entry limit, that inflate past what one document
    // may inflate in all (stored, so that no test time goes into compressing them, and
    // malformed at once, so that none goes into parsing them).
    const auto entries = OfficeFixtures::pptxEntries({1, 2, 3}, {{1, {}}, {2, {}}, {3, {}}});
    QList<StoredZip::Entry> stored;
    // Three notes parts of 35 MiB each come to 105 MiB. The empty paragraph lists above still
    // create notes parts, because the fixture asks whether the slide has an entry, not whether it
    // holds text. "<" followed by a space cannot start a tag, which ends parsing at the first
    // characters.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const bool notesPart = it.key().startsWith(QStringLiteral("ppt/notesSlides/"));
        stored.append({it.key().toUtf8(), notesPart ? "< " + QByteArray(35 * 1024 * 1024, ' ') : it.value(), {}, {}});
    }
    EXPECT_EQ(importErrorOf([&] { OfficeXML::pptxText(StoredZip::build(stored)); }), ImportError::tooLarge());
}
