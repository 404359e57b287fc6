#include "OfficeXML.h"

#include "Cue.h"
#include "ImportError.h"

#include "Platform/Localization.h"

#include <QXmlStreamReader>

#include <optional>

namespace OfficeXML {
namespace {

constexpr std::size_t kChunkSize = 16384;

// Feeds a part's start-element, characters and end-element events to `Collector`. The reader
// resolves no external entities; at a parse error it stops and what was collected stays.
template <typename Collector>
void parse(const QByteArray& part, Collector& collector) {
    QXmlStreamReader reader(part);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: collector.start(reader.qualifiedName(), reader.attributes()); break;
        case QXmlStreamReader::Characters: collector.characters(reader.text()); break;
        case QXmlStreamReader::EndElement: collector.end(reader.qualifiedName()); break;
        default: break;
        }
    }
}

struct ParagraphCollector {
    QString paragraphTag;
    QString textTag;
    QStringList lineBreaks;
    std::optional<QString> tab;
    QStringList paragraphs;
    std::optional<QString> current;
    bool inText = false;

    void start(QStringView name, const QXmlStreamAttributes&) {
        if (name == paragraphTag) current = QString();
        else if (name == textTag) inText = true;
        else if (lineBreaks.contains(name)) { if (current) *current += QLatin1Char('\n'); }
        else if (tab && name == *tab) { if (current) *current += QLatin1Char('\t'); }
    }
    void characters(QStringView text) {
        if (inText && current) *current += text;
    }
    void end(QStringView name) {
        if (name == textTag) inText = false;
        else if (name == paragraphTag) {
            if (current) paragraphs.append(*current);
            current.reset();
        }
    }
};

struct AttributeCollector {
    QString element;
    QList<QHash<QString, QString>> found;

    void start(QStringView name, const QXmlStreamAttributes& attributes) {
        if (name != element) return;
        QHash<QString, QString> values;
        for (const auto& attribute : attributes) values.insert(attribute.qualifiedName().toString(), attribute.value().toString());
        found.append(values);
    }
    void characters(QStringView) {}
    void end(QStringView) {}
};

struct NotesCollector {
    QStringList paragraphs;
    bool inShape = false;
    bool isBody = false;
    QStringList shapeParagraphs;
    std::optional<QString> current;
    bool inText = false;

    void start(QStringView name, const QXmlStreamAttributes& attributes) {
        if (name == u"p:sp") {
            inShape = true;
            isBody = false;
            shapeParagraphs.clear();
        } else if (name == u"p:ph") {
            if (inShape && !attributes.isEmpty() && attributes.value(QStringLiteral("type")) == u"body") isBody = true;
        } else if (name == u"a:p") {
            current = QString();
        } else if (name == u"a:t") {
            inText = true;
        } else if (name == u"a:br") {
            if (current) *current += QLatin1Char('\n');
        }
    }
    void characters(QStringView text) {
        if (inText && current) *current += text;
    }
    void end(QStringView name) {
        if (name == u"a:t") {
            inText = false;
        } else if (name == u"a:p") {
            if (current) shapeParagraphs += current->split(QLatin1Char('\n'));
            current.reset();
        } else if (name == u"p:sp") {
            if (isBody) paragraphs += shapeParagraphs;
            inShape = false;
        }
    }
};

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString trimBlanksAndTabs(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(line[start])) ++start;
    while (end > start && blank(line[end - 1])) --end;
    return line.mid(start, end - start);
}

}  // namespace

QByteArray entryData(const ZipReader& archive, const QString& path) {
    const auto declared = archive.uncompressedSize(path);
    if (!declared) throw ScriptImporter::ImportError::unreadable(path);
    if (*declared > static_cast<std::uint64_t>(ScriptImporter::kImportSizeLimit)) throw ScriptImporter::ImportError::tooLarge();
    QByteArray data;
    data.reserve(static_cast<qsizetype>(*declared));
    archive.extract(path, kChunkSize, [&](const char* chunk, std::size_t size) {
        data.append(chunk, static_cast<qsizetype>(size));
        // The declared size may lie: stop inflating as soon as the real data passes the limit.
        if (data.size() > ScriptImporter::kImportSizeLimit) throw ScriptImporter::ImportError::tooLarge();
    });
    return data;
}

QString docxText(const QByteArray& bytes) {
    const auto archive = openZipArchive(bytes);
    const QByteArray document = entryData(*archive, QStringLiteral("word/document.xml"));
    ParagraphCollector collector{QStringLiteral("w:p"), QStringLiteral("w:t"),
                                 {QStringLiteral("w:br"), QStringLiteral("w:cr")}, QStringLiteral("w:tab"), {}, {}, false};
    parse(document, collector);
    return collector.paragraphs.join(QLatin1Char('\n'));
}

RelationshipMap relationships(const QByteArray& part) {
    AttributeCollector collector{QStringLiteral("Relationship"), {}};
    parse(part, collector);
    RelationshipMap map;
    for (const auto& attributes : collector.found) {
        const auto id = attributes.constFind(QStringLiteral("Id"));
        const auto target = attributes.constFind(QStringLiteral("Target"));
        if (id == attributes.constEnd() || target == attributes.constEnd()) continue;
        map.insert(*id, Relationship{attributes.value(QStringLiteral("Type")), *target});
    }
    return map;
}

QString resolve(const QString& target, const QString& folder) {
    if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
    QStringList pieces = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (!pieces.isEmpty()) pieces.removeLast();
        } else if (piece != QLatin1String(".")) {
            pieces.append(piece);
        }
    }
    return pieces.join(QLatin1Char('/'));
}

QStringList notesParagraphs(const QByteArray& part) {
    NotesCollector collector;
    parse(part, collector);
    QStringList lines;
    for (const QString& line : collector.paragraphs) {
        const QString trimmed = trimBlanksAndTabs(line);
        if (!trimmed.isEmpty()) lines.append(trimmed);
    }
    return lines;
}

std::vector<QStringList> slideNotes(const QByteArray& bytes) {
    const auto archive = openZipArchive(bytes);
    const QByteArray presentation = entryData(*archive, QStringLiteral("ppt/presentation.xml"));
    const QByteArray presentationRels = entryData(*archive, QStringLiteral("ppt/_rels/presentation.xml.rels"));

    AttributeCollector slideIds{QStringLiteral("p:sldId"), {}};
    parse(presentation, slideIds);
    QStringList order;
    for (const auto& attributes : slideIds.found) {
        const auto id = attributes.constFind(QStringLiteral("r:id"));
        if (id != attributes.constEnd()) order.append(*id);
    }
    const RelationshipMap presentationMap = relationships(presentationRels);
    std::vector<QStringList> notes;
    notes.reserve(static_cast<std::size_t>(order.size()));
    for (const QString& id : order) {
        QStringList lines;
        const auto slide = presentationMap.constFind(id);
        if (slide != presentationMap.constEnd()) {
            const QString slidePath = resolve(slide->target, QStringLiteral("ppt"));
            const QString slideFolder = folderOf(slidePath);
            RelationshipMap slideMap;
            bool haveMap = true;
            try {
                slideMap = relationships(entryData(*archive, slideFolder + QStringLiteral("/_rels/") + fileNameOf(slidePath) + QStringLiteral(".rels")));
            } catch (const std::exception&) {
                haveMap = false;  // a slide whose relationships cannot be read has no notes
            }
            if (haveMap) {
                for (const Relationship& relationship : std::as_const(slideMap)) {
                    if (!relationship.type.endsWith(QLatin1String("/notesSlide"))) continue;
                    lines = notesParagraphs(entryData(*archive, resolve(relationship.target, slideFolder)));
                    break;
                }
            }
        }
        notes.push_back(lines);
    }
    return notes;
}

QString slideSection(int position, const QStringList& notes) {
    const QString heading = QStringLiteral("## ") + Cue::slideName(position + 1) + QStringLiteral(" [[") +
                            Localization::text(QStringLiteral("cue.slideMarkerWord")) + QLatin1Char(' ') +
                            QString::number(position + 1) + QStringLiteral("]]");
    return (QStringList{heading} + notes).join(QLatin1Char('\n'));
}

QString pptxText(const QByteArray& bytes) {
    const std::vector<QStringList> notes = slideNotes(bytes);
    const bool anyNotes = std::any_of(notes.begin(), notes.end(), [](const QStringList& lines) { return !lines.isEmpty(); });
    if (!anyNotes) throw ScriptImporter::ImportError::empty();
    QStringList sections;
    for (std::size_t i = 0; i < notes.size(); ++i) sections.append(slideSection(static_cast<int>(i), notes[i]));
    return sections.join(QStringLiteral("\n\n"));
}

}  // namespace OfficeXML
