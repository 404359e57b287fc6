// Importing long Office documents: a 200-page Word file, a Word file whose document part is
// 12 MB, a 200-slide presentation with speaker notes, and a hostile 8 KB presentation whose
// 2,000 slide ids all lead to one 1 MiB notes part (refused or bounded, never amplified), and
// Word text boxes nested 10,000, 40,000 and 100,000 deep (the time should grow with the depth,
// not with its square); plain text of two million characters in UTF-8, in Shift JIS, in
// Windows-1251, in UTF-16 without a byte-order mark and in UTF-8 with Windows-1252 pasted on
// every line; and files of random bytes, ASCII and UTF-16 without a byte-order mark named .txt,
// of 16 MiB and of 50 MiB, imported or refused, and of UTF-8 with a word pasted in Windows-1252
// every 40 bytes, and with 16 random Windows-1251 letters pasted after a word every 32 bytes
// (each paste a run of its own, none like another), of 16 MiB.
#include "Scripts/ImportError.h"
#include "Scripts/OfficeXML.h"
#include "Scripts/ScriptImporter.h"

#include "Platform/ZipArchive.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unicode/ucnv.h>

#include <random>
#include <vector>

namespace {

QByteArray archive(const QMap<QString, QByteArray>& entries) {
    auto writer = createZipArchive();
    for (auto it = entries.begin(); it != entries.end(); ++it) writer->addFile(it.key(), it.value(), QDateTime::currentDateTimeUtc());
    return writer->finish();
}

const QString kSentence = QString::fromUtf8("שלום לכולם, today we launch the new product ולא נחכה עוד רגע אחד. ");

// About 40 paragraphs of five sentences per page.
QByteArray longDocx(int pages) {
    QString body;
    for (int p = 0; p < pages * 40; ++p) {
        body += QStringLiteral("<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space=\"preserve\">");
        for (int s = 0; s < 5; ++s) body += kSentence;
        body += QStringLiteral("</w:t></w:r></w:p>");
    }
    return archive({{QStringLiteral("word/document.xml"),
                     (QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>") + body + QStringLiteral("</w:body></w:document>")).toUtf8()}});
}

QByteArray longPptx(int slides) {
    QMap<QString, QByteArray> entries;
    QString ids;
    QString rels;
    for (int i = 1; i <= slides; ++i) {
        ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%1\"/>").arg(i + 255);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"t/slide\" Target=\"slides/slide%2.xml\"/>").arg(i + 255).arg(i);
        entries.insert(QStringLiteral("ppt/slides/slide%1.xml").arg(i), "<p:sld/>");
        entries.insert(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i),
                       QStringLiteral("<Relationships><Relationship Id=\"rId2\" Type=\"t/notesSlide\" Target=\"../notesSlides/notesSlide%1.xml\"/></Relationships>").arg(i).toUtf8());
        QString notes;
        for (int line = 0; line < 8; ++line) notes += QStringLiteral("<a:p><a:r><a:t>") + kSentence + QStringLiteral("</a:t></a:r></a:p>");
        entries.insert(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(i),
                       (QStringLiteral("<p:notes><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr><p:txBody>") +
                        notes + QStringLiteral("</p:txBody></p:sp></p:spTree></p:cSld></p:notes>")).toUtf8());
    }
    entries.insert(QStringLiteral("ppt/presentation.xml"), (QStringLiteral("<p:presentation><p:sldIdLst>") + ids + QStringLiteral("</p:sldIdLst></p:presentation>")).toUtf8());
    entries.insert(QStringLiteral("ppt/_rels/presentation.xml.rels"), (QStringLiteral("<Relationships>") + rels + QStringLiteral("</Relationships>")).toUtf8());
    return archive(entries);
}

// Paragraphs until the document part holds about `megabytes` MB.
QByteArray docxOfSize(int megabytes) {
    const QByteArray paragraph = (QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">") + kSentence + kSentence +
                                  QStringLiteral("</w:t></w:r></w:p>")).toUtf8();
    QByteArray document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    while (document.size() < megabytes * 1'000'000) document += paragraph;
    document += "</w:body></w:document>";
    return archive({{QStringLiteral("word/document.xml"), document}});
}

// Every slide id names the same slide, whose notes part holds about 1 MiB of text.
QByteArray amplifyingPptx(int slideIds) {
    QString ids;
    for (int i = 0; i < slideIds; ++i) ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId2\"/>").arg(256 + i);
    QByteArray notes = "<p:notes><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr><p:txBody>";
    const QByteArray line = (QStringLiteral("<a:p><a:r><a:t>") + kSentence + QStringLiteral("</a:t></a:r></a:p>")).toUtf8();
    while (notes.size() < 1024 * 1024) notes += line;
    notes += "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
    return archive({
        {QStringLiteral("ppt/presentation.xml"), (QStringLiteral("<p:presentation><p:sldIdLst>") + ids + QStringLiteral("</p:sldIdLst></p:presentation>")).toUtf8()},
        {QStringLiteral("ppt/_rels/presentation.xml.rels"), "<Relationships><Relationship Id=\"rId2\" Type=\"t/slide\" Target=\"slides/slide1.xml\"/></Relationships>"},
        {QStringLiteral("ppt/slides/slide1.xml"), "<p:sld/>"},
        {QStringLiteral("ppt/slides/_rels/slide1.xml.rels"), "<Relationships><Relationship Id=\"rId1\" Type=\"t/notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/></Relationships>"},
        {QStringLiteral("ppt/notesSlides/notesSlide1.xml"), notes},
    });
}

// Paragraphs each holding a text box that holds the next, `depth` deep.
QByteArray nestedDocx(int depth) {
    QByteArray open;
    QByteArray close;
    for (int i = 0; i < depth; ++i) {
        open += "<w:p><w:r><w:t>level</w:t><w:txbx>";
        close += "</w:txbx></w:r></w:p>";
    }
    return archive({{QStringLiteral("word/document.xml"),
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + open + close +
                         "</w:body></w:document>"}});
}

void BM_ImportDocxNestedTextBoxes(benchmark::State& state) {
    const QByteArray file = nestedDocx(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(OfficeXML::docxText(file));
    state.counters["depth"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ImportDocxNestedTextBoxes)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ImportDocx200Pages(benchmark::State& state) {
    const QByteArray file = longDocx(200);
    for (auto _ : state) benchmark::DoNotOptimize(OfficeXML::docxText(file));
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ImportDocx200Pages)->Unit(benchmark::kMillisecond);

void BM_ImportPptx200Slides(benchmark::State& state) {
    const QByteArray file = longPptx(200);
    for (auto _ : state) benchmark::DoNotOptimize(OfficeXML::pptxText(file));
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ImportPptx200Slides)->Unit(benchmark::kMillisecond);

void BM_ImportDocx12MBPart(benchmark::State& state) {
    const QByteArray file = docxOfSize(12);
    qsizetype characters = 0;
    for (auto _ : state) characters = OfficeXML::docxText(file).size();
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK(BM_ImportDocx12MBPart)->Unit(benchmark::kMillisecond);

// Either refused as too large or a body of bounded length; "refused" tells which.
void BM_ImportPptx2000SlideIdsOneNotesPart(benchmark::State& state) {
    const QByteArray file = amplifyingPptx(2000);
    qsizetype characters = 0;
    bool refused = false;
    for (auto _ : state) {
        try {
            characters = OfficeXML::pptxText(file).size();
        } catch (const ScriptImporter::ImportError& error) {
            refused = error.kind() == ScriptImporter::ImportError::Kind::tooLarge;
        }
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["characters"] = static_cast<double>(characters);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_ImportPptx2000SlideIdsOneNotesPart)->Unit(benchmark::kMillisecond);

enum class PlainEncoding { utf8, shiftJIS, windows1251, utf16WithoutMark, utf8WithPastedRuns };

// Two million characters of script text in `encoding`: Hebrew and English for UTF-8, Russian
// for Windows-1251, Japanese for the others; and Hebrew in UTF-8 with a French phrase pasted in
// Windows-1252 on every line, each phrase a run of stray bytes read on its own.
QByteArray plainText(PlainEncoding encoding) {
    if (encoding == PlainEncoding::utf8WithPastedRuns) {
        const QByteArray line = QString::fromUtf8("שלום לכולם, היום אנחנו משיקים את המוצר החדש שלנו: ").toUtf8() +
                                QByteArray("caf\xE9 cr\xE8me br\xFBl\xE9" "e.\n");
        QByteArray bytes;
        while (bytes.size() < 3'200'000) bytes += line;  // two million characters
        return bytes;
    }
    const QString japanese = QString::fromUtf8("本日は新しいプロンプターを紹介します。台本は声に合わせて進みます。\r\n");
    const QString russian = QString::fromUtf8("Добрый вечер, сегодня мы представляем новый продукт и не будем ждать ни минуты.\r\n");
    const QString& sentence = encoding == PlainEncoding::utf8 ? kSentence : encoding == PlainEncoding::windows1251 ? russian : japanese;
    QString text;
    while (text.size() < 2'000'000) text += sentence;
    if (encoding == PlainEncoding::utf8) return text.toUtf8();
    if (encoding == PlainEncoding::utf16WithoutMark) return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::vector<char> out(static_cast<std::size_t>(text.size()) * 2 + 4);
    const char* const codePage = encoding == PlainEncoding::windows1251 ? "windows-1251" : "windows-932";
    const int32_t length = ucnv_convert(codePage, "UTF-16LE", out.data(), static_cast<int32_t>(out.size()),
                                        reinterpret_cast<const char*>(text.utf16()), static_cast<int32_t>(text.size() * 2), &status);
    return U_SUCCESS(status) ? QByteArray(out.data(), length) : QByteArray();
}

void BM_ImportPlainText(benchmark::State& state, PlainEncoding encoding) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("script.txt"));
    QFile file(path);
    const QByteArray bytes = plainText(encoding);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("could not write the text file");
        return;
    }
    file.close();
    qsizetype characters = 0;
    for (auto _ : state) characters = ScriptImporter::readPlainText(path).size();
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK_CAPTURE(BM_ImportPlainText, utf8, PlainEncoding::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPlainText, shiftJIS, PlainEncoding::shiftJIS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPlainText, windows1251, PlainEncoding::windows1251)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPlainText, utf16WithoutMark, PlainEncoding::utf16WithoutMark)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPlainText, utf8WithPastedRuns, PlainEncoding::utf8WithPastedRuns)->Unit(benchmark::kMillisecond);

enum class LargeText { randomBytes, ascii, utf16WithoutMark, utf8WithPastedWords, utf8WithDistinctPastes };

QByteArray largeText(LargeText kind, qint64 size) {
    QByteArray bytes;
    bytes.reserve(size);
    if (kind == LargeText::randomBytes) {
        std::mt19937 random(70);
        while (bytes.size() < size) bytes.append(static_cast<char>(random() & 0xFF));
        return bytes;
    }
    if (kind == LargeText::utf8WithDistinctPastes) {
        // 16 bytes of UTF-8, then 16 small letters of Windows-1251 (0xE0-0xFF, а-я).
        std::mt19937 random(1251);
        const QByteArray word = QString::fromUtf8(" Спасибо ").toUtf8();
        while (bytes.size() < size) {
            bytes.append(word);
            for (int i = 0; i < 16; ++i) bytes.append(static_cast<char>(0xE0 + random() % 32));
        }
        bytes.truncate(size);
        return bytes;
    }
    // 36 bytes of UTF-8, then "éèàù" in Windows-1252.
    const QByteArray pasted = QString::fromUtf8(" שלום לכולם, today we go   ").toUtf8() + "\xE9\xE8\xE0\xF9";
    const QByteArray line = kind == LargeText::ascii
        ? QByteArray("Good morning everyone, today we launch the new product and we will not wait a moment longer.\n")
        : kind == LargeText::utf8WithPastedWords ? pasted
                                                  : QStringEncoder(QStringConverter::Utf16LE).encode(kSentence + QLatin1Char('\n'));
    while (bytes.size() < size) bytes.append(line);
    bytes.truncate(size);
    return bytes;
}

// The whole import of one file as the library runs it; "refused" is 1 when the importer
// refused the file, "characters" the length of the body it imported otherwise.
void BM_ImportLargeText(benchmark::State& state, LargeText kind) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.txt"));
    QFile file(path);
    const QByteArray bytes = largeText(kind, state.range(0));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("could not write the text file");
        return;
    }
    file.close();
    qsizetype characters = 0;
    bool refused = false;
    for (auto _ : state) {
        try {
            characters = ScriptImporter::import(path).body.size();
        } catch (const LocalizedError&) {
            refused = true;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["characters"] = static_cast<double>(characters);
    state.counters["refused"] = refused ? 1 : 0;
}
constexpr qint64 kMiB = 1024 * 1024;
BENCHMARK_CAPTURE(BM_ImportLargeText, randomBytes, LargeText::randomBytes)->Arg(16 * kMiB)->Arg(50 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLargeText, ascii, LargeText::ascii)->Arg(16 * kMiB)->Arg(50 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLargeText, utf16WithoutMark, LargeText::utf16WithoutMark)->Arg(16 * kMiB)->Arg(50 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLargeText, utf8WithPastedWords, LargeText::utf8WithPastedWords)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLargeText, utf8WithDistinctPastes, LargeText::utf8WithDistinctPastes)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace
