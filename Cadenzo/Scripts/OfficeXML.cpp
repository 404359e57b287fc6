/*
 * Turns the bytes of a docx or pptx archive into plain text. docxText() and slideNotes() each open
 * a Package, ask it for the main part, and run parse() over the parts with a small collector that
 * keeps what that part is read for. Parts are found by following relationships, whose targets
 * resolve() turns into archive paths. The Package counts the bytes inflated across its reads, so
 * many small parts meet the same total limit as one big part. Failures leave as exceptions, except
 * where a fallback or an empty result is acceptable.
 */
#include "OfficeXML.h"

#include "Cue.h"
#include "ImportError.h"

#include "Platform/Localization.h"

#include <QXmlStreamReader>

#include <optional>

using ScriptImporter::ImportError;

namespace OfficeXML {
namespace {

// Chunk size asked of ZipReader::extract(). readEntry() tests its limits once per chunk handed
// over, so a larger value lets more bytes in before it stops.
constexpr std::size_t kChunkSize = 16384;

// The XML vocabularies the readers look for, in their transitional and strict namespaces.
enum class Vocabulary { none, other, word, presentation, drawing, relationships, packageRelationships, compatibility };

// An empty URI gives none because xmlns="" takes the default namespace away. An unknown URI gives
// other rather than none, so an element of a foreign namespace isn't mistaken for one without a
// namespace.
Vocabulary vocabularyOf(QStringView uri) {
    if (uri.isEmpty()) return Vocabulary::none;
    static const QHash<QString, Vocabulary> kNamespaces = {
        {QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), Vocabulary::word},
        {QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main"), Vocabulary::word},
        {QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main"), Vocabulary::presentation},
        {QStringLiteral("http://purl.oclc.org/ooxml/presentationml/main"), Vocabulary::presentation},
        {QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"), Vocabulary::drawing},
        {QStringLiteral("http://purl.oclc.org/ooxml/drawingml/main"), Vocabulary::drawing},
        {QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"), Vocabulary::relationships},
        {QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships"), Vocabulary::relationships},
        {QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships"), Vocabulary::packageRelationships},
        {QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006"), Vocabulary::compatibility},
    };
    return kNamespaces.value(uri.toString(), Vocabulary::other);
}

// The namespace prefixes in scope. A prefix that no element declares keeps the meaning Office
// gives it, so parts written without declarations still read.
class NamespaceScope {
public:
    // Must run before the element's own prefix is resolved, since an element may declare the
    // prefix it uses. An entry goes onto m_declared even when nothing was declared, so that one
    // close() undoes exactly one open().
    void open(const QXmlStreamAttributes& attributes) {
        int declared = 0;
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.prefix() == u"xmlns") {
                m_bindings.push_back({attribute.name().toString(), vocabularyOf(attribute.value())});
                ++declared;
            } else if (attribute.prefix().isEmpty() && attribute.name() == u"xmlns") {
                m_bindings.push_back({QString(), vocabularyOf(attribute.value())});
                ++declared;
            }
        }
        m_declared.push_back(declared);
    }

    void close() {
        if (m_declared.empty()) return;
        // Bindings are stacked in the order they were declared, so the innermost element's are the
        // last ones. With 5 bindings and 2 declared by the closing element, the first 3 remain.
        m_bindings.resize(m_bindings.size() - static_cast<std::size_t>(m_declared.back()));
        m_declared.pop_back();
    }

    // An element's prefix, or an attribute's: an attribute without a prefix is in no namespace.
    Vocabulary resolve(QStringView prefix, bool element) const {
        if (prefix.isEmpty() && !element) return Vocabulary::none;
        // Searched from the back so that an inner declaration hides an outer one of the same
        // prefix. A declared prefix is answered here even when it means other; the defaults below
        // are reached by undeclared prefixes alone, so a "w" bound to a foreign namespace isn't
        // read as Word.
        for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding) {
            if (binding->prefix == prefix) return binding->vocabulary;
        }
        if (prefix == u"w") return Vocabulary::word;
        if (prefix == u"p") return Vocabulary::presentation;
        if (prefix == u"a") return Vocabulary::drawing;
        if (prefix == u"r") return Vocabulary::relationships;
        if (prefix == u"mc") return Vocabulary::compatibility;
        return prefix.isEmpty() ? Vocabulary::none : Vocabulary::other;
    }

private:
    struct Binding {
        QString prefix;
        Vocabulary vocabulary;
    };
    std::vector<Binding> m_bindings;
    std::vector<int> m_declared;  // bindings each open element added
};

// A resolved element name. `local` is a view into the reader's data and holds until the reader
// moves on, so a collector that keeps it must copy it.
struct Name {
    Vocabulary vocabulary;
    QStringView local;
    bool is(Vocabulary v, QStringView l) const { return vocabulary == v && local == l; }
};

// What a collector sees of a start tag. It borrows the attributes and the scope from parse(), so
// neither it nor the views attribute() returns may be kept after start() returns.
struct Element {
    Name name;
    const QXmlStreamAttributes& attributes;
    const NamespaceScope& scope;

    std::optional<QStringView> attribute(Vocabulary vocabulary, QStringView local) const {
        for (const QXmlStreamAttribute& attribute : attributes) {
            // Vocabulary::none asks for an attribute without a prefix, such as Id, while r:id
            // needs Vocabulary::relationships. The two stay apart even on one element: a slide
            // entry's plain id doesn't answer for its r:id.
            if (attribute.name() == local && scope.resolve(attribute.prefix(), false) == vocabulary) return attribute.value();
        }
        return std::nullopt;
    }
};

// Feeds a part's element starts, characters and element ends to `collector`. Of the
// alternatives of an mc:AlternateContent only the first is read. The reader resolves no
// external entities; at a parse error it stops and what was collected stays.
template <typename Collector>
void parse(const QByteArray& part, Collector& collector) {
    QXmlStreamReader reader(part);
    // With namespace processing off, xmlns declarations arrive as ordinary attributes, which
    // NamespaceScope needs, and an undeclared prefix isn't a parse error, so its default meanings
    // can apply.
    reader.setNamespaceProcessing(false);
    NamespaceScope scope;
    struct Alternatives {
        int depth;
        bool taken;
    };
    std::vector<Alternatives> alternatives;  // the open mc:AlternateContent elements
    int depth = 0;                           // open elements that are read
    int skipped = 0;                         // depth inside an alternative that is not read
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Inside a skipped alternative just the nesting is counted: no scope is opened, depth
            // stays, and the collector hears nothing. The end tag that brings the count back to 0
            // is the alternative's own.
            if (skipped > 0) {
                ++skipped;
                break;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            scope.open(attributes);
            const Name name{scope.resolve(reader.prefix(), true), reader.name()};
            if (name.vocabulary == Vocabulary::compatibility) {
                if (name.local == u"AlternateContent") {
                    // Records the depth before this element is counted. Opened at depth 4 it
                    // stores 4, and its direct children start at depth 5, which is what the test
                    // below checks; a Choice nested deeper isn't taken for one of its
                    // alternatives.
                    alternatives.push_back({depth, false});
                } else if ((name.local == u"Choice" || name.local == u"Fallback") && !alternatives.empty() &&
                           alternatives.back().depth + 1 == depth) {
                    if (alternatives.back().taken) {
                        // This element's end tag will be consumed by the skip count and won't
                        // reach the close() at the bottom, so the scope opened for it has to be
                        // undone here.
                        scope.close();
                        skipped = 1;
                        break;
                    }
                    alternatives.back().taken = true;
                }
            }
            ++depth;
            collector.start(Element{name, attributes, scope});
            break;
        }
        case QXmlStreamReader::Characters:
            if (skipped == 0) collector.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement: {
            if (skipped > 0) {
                --skipped;
                break;
            }
            // Resolved before scope.close(), because the prefix may have been declared on this
            // very element; after closing, the name could differ from the one start() was given.
            const Name name{scope.resolve(reader.prefix(), true), reader.name()};
            collector.end(name);
            --depth;
            // Compared after --depth, so depth is again the value stored when the element started.
            // Popping restores the enclosing AlternateContent, if there is one.
            if (name.is(Vocabulary::compatibility, u"AlternateContent") && !alternatives.empty() && alternatives.back().depth == depth)
                alternatives.pop_back();
            scope.close();
            break;
        }
        default: break;
        }
    }
}

// The paragraphs of a Word part. A paragraph inside another (in a text box) is its own
// paragraph and follows the one that holds it, whose text goes on around the box. Each
// paragraph takes its place in the list when it starts and gets its text until it ends, so
// boxes nested to any depth cost no copying.
struct ParagraphCollector {
    QStringList paragraphs;        // in the order they start
    std::vector<qsizetype> open;   // the places of the paragraphs not ended yet, innermost last
    bool inText = false;
    int tabStops = 0;  // inside w:tabs, whose w:tab elements define tab stops, not tabs

    void start(const Element& element) {
        if (element.name.vocabulary != Vocabulary::word) return;
        const QStringView local = element.name.local;
        if (local == u"p") {
            // The place is taken before the append, so it is the index of the new paragraph.
            // Places in `open` therefore rise from outermost to innermost, which finished() relies
            // on.
            open.push_back(paragraphs.size());
            paragraphs.append(QString());
        } else if (local == u"t") {
            inText = true;
        } else if (local == u"br" || local == u"cr") {
            append(u"\n");
        } else if (local == u"tabs") {
            ++tabStops;
        } else if (local == u"tab" && tabStops == 0) {
            append(u"\t");
        }
    }
    void characters(QStringView text) {
        if (inText) append(text);
    }
    void end(const Name& name) {
        if (name.vocabulary != Vocabulary::word) return;
        if (name.local == u"t") inText = false;
        else if (name.local == u"tabs") tabStops = std::max(0, tabStops - 1);
        else if (name.local == u"p" && !open.empty()) open.pop_back();
    }
    void append(QStringView text) {
        // Text goes to the innermost open paragraph. If the outer one holds "A", a box with "B",
        // then "C", the list becomes "AC", "B". Breaks and tabs outside a paragraph are dropped.
        if (!open.empty()) paragraphs[open.back()] += text;
    }
    // The paragraphs that ended: after a parse error, those whose end never came are left out.
    QStringList finished() const {
        if (open.empty()) return paragraphs;
        QStringList ended;
        // Both lists rise, so one pass is enough. With four paragraphs and places 1 and 3 still
        // open, paragraphs 0 and 2 are returned.
        auto unfinished = open.cbegin();
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            if (unfinished != open.cend() && *unfinished == i) ++unfinished;
            else ended.append(paragraphs[i]);
        }
        return ended;
    }
};

// Gathers relationships as a list, since callers that look for a type take the first match and a
// hash would lose that order. Elements without a namespace are accepted too. An entry lacking Id
// or Target is left out, but a missing Type becomes an empty string, which matches no type test.
struct RelationshipCollector {
    struct Found {
        QString id;
        Relationship relationship;
    };
    std::vector<Found> found;  // in document order

    void start(const Element& element) {
        if (element.name.local != u"Relationship") return;
        if (element.name.vocabulary != Vocabulary::packageRelationships && element.name.vocabulary != Vocabulary::none) return;
        const auto id = element.attribute(Vocabulary::none, u"Id");
        const auto target = element.attribute(Vocabulary::none, u"Target");
        if (!id || !target) return;
        found.push_back({id->toString(), Relationship{element.attribute(Vocabulary::none, u"Type").value_or(QStringView()).toString(), target->toString()}});
    }
    void characters(QStringView) {}
    void end(const Name&) {}
};

// Takes the relationship ids of the slides in the order the presentation lists them. That order,
// not the numbers in the slide file names, decides the positions used later.
struct SlideIdCollector {
    QStringList ids;

    void start(const Element& element) {
        if (!element.name.is(Vocabulary::presentation, u"sldId")) return;
        if (const auto id = element.attribute(Vocabulary::relationships, u"id")) ids.append(id->toString());
    }
    void characters(QStringView) {}
    void end(const Name&) {}
};

// Gathers the text of the body placeholder shapes on a notes page. A shape's paragraphs are held
// back in shapeParagraphs until its end tag, so other shapes, such as a slide number, add nothing,
// and a shape cut off by a parse error is dropped whole.
struct NotesCollector {
    QStringList paragraphs;
    bool inShape = false;
    bool isBody = false;
    QStringList shapeParagraphs;
    // Set while a drawing paragraph is open; text and breaks arriving outside one are ignored.
    std::optional<QString> current;
    bool inText = false;

    void start(const Element& element) {
        const Name& name = element.name;
        if (name.is(Vocabulary::presentation, u"sp")) {
            inShape = true;
            isBody = false;
            shapeParagraphs.clear();
        } else if (name.is(Vocabulary::presentation, u"ph")) {
            if (inShape && element.attribute(Vocabulary::none, u"type") == u"body") isBody = true;
        } else if (name.is(Vocabulary::drawing, u"p")) {
            current = QString();
        } else if (name.is(Vocabulary::drawing, u"t")) {
            inText = true;
        } else if (name.is(Vocabulary::drawing, u"br")) {
            if (current) *current += QLatin1Char('\n');
        }
    }
    void characters(QStringView text) {
        if (inText && current) *current += text;
    }
    void end(const Name& name) {
        if (name.is(Vocabulary::drawing, u"t")) {
            inText = false;
        } else if (name.is(Vocabulary::drawing, u"p")) {
            // A line break within a paragraph makes separate lines: "one", break, "two" gives two
            // entries. An empty paragraph gives one empty entry, which notesParagraphs() removes.
            if (current) shapeParagraphs += current->split(QLatin1Char('\n'));
            current.reset();
        } else if (name.is(Vocabulary::presentation, u"sp")) {
            if (isBody) paragraphs += shapeParagraphs;
            inShape = false;
        }
    }
};

// Gives the path without its last piece and slash, "ppt/slides" for "ppt/slides/slide3.xml", and
// an empty string for a part at the root of the archive.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole path is the name.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The relationship part of the part at `path`: ppt/slides/slide3.xml has ppt/slides/_rels/slide3.xml.rels.
QString relationshipsPartOf(const QString& path) {
    const QString folder = folderOf(path);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + fileNameOf(path) + QStringLiteral(".rels");
}

std::vector<RelationshipCollector::Found> relationshipList(const QByteArray& part) {
    RelationshipCollector collector;
    parse(part, collector);
    return std::move(collector.found);
}

// Trims just spaces and tabs, so other white space, such as a no-break space, stays in the line.
QString trimBlanksAndTabs(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(line[start])) ++start;
    while (end > start && blank(line[end - 1])) --end;
    return line.mid(start, end - start);
}

// The entry's bytes within the entry limit; `inflated`, when given, counts the bytes inflated
// for the whole document and stops it past kImportInflatedLimit.
QByteArray readEntry(const ZipReader& archive, const QString& path, qint64* inflated) {
    const auto declared = archive.uncompressedSize(path);
    if (!declared) throw ImportError::unreadable(path);
    // Checked first so that the cast below can't overflow and reserve() never asks for more than
    // one entry may hold.
    if (*declared > static_cast<std::uint64_t>(ScriptImporter::kImportSizeLimit)) throw ImportError::tooLarge();
    // Setting the count past the limit makes Package::exhausted() true though nothing was
    // inflated. Callers that tolerate an unreadable part test it, and rethrow instead of carrying
    // on with the next part.
    if (inflated && *inflated + static_cast<qint64>(*declared) > ScriptImporter::kImportInflatedLimit) {
        *inflated = ScriptImporter::kImportInflatedLimit + 1;
        throw ImportError::tooLarge();
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(*declared));
    archive.extract(path, kChunkSize, [&](const char* chunk, std::size_t size) {
        data.append(chunk, static_cast<qsizetype>(size));
        // The declared size may lie: stop inflating as soon as the real data passes a limit.
        if (data.size() > ScriptImporter::kImportSizeLimit) throw ImportError::tooLarge();
        // Counted as the bytes arrive, so an entry that fails halfway still uses up its share of
        // the total.
        if (inflated) {
            *inflated += static_cast<qint64>(size);
            if (*inflated > ScriptImporter::kImportInflatedLimit) throw ImportError::tooLarge();
        }
    });
    return data;
}

// One document's archive and what has been inflated from it.
class Package {
public:
    explicit Package(const QByteArray& bytes) : m_archive(openZipArchive(bytes)) {}

    QByteArray read(const QString& path) { return readEntry(*m_archive, path, &m_inflated); }
    // Tells a document over its total limit, which must end the import, from a single part that
    // can't be read, which mainPart() and slideNotes() may pass over.
    bool exhausted() const { return m_inflated > ScriptImporter::kImportInflatedLimit; }

    // The part the package relationships name as the main document; `fallback` when the
    // package has no relationships or they name none.
    QString mainPart(const QString& fallback) {
        const QString rootRelationships = QStringLiteral("_rels/.rels");
        if (!m_archive->uncompressedSize(rootRelationships)) return fallback;
        std::vector<RelationshipCollector::Found> found;
        try {
            found = relationshipList(read(rootRelationships));
        } catch (const LocalizedError&) {
            if (exhausted()) throw;
            return fallback;
        }
        for (const auto& entry : found) {
            // Only the end of the type is compared, because the transitional and strict forms
            // begin differently. The first match with a usable target wins. Whether that part
            // exists isn't checked here; the caller's read() throws when it doesn't.
            if (!entry.relationship.type.endsWith(QLatin1String("/officeDocument"))) continue;
            const QString path = resolve(entry.relationship.target, QString());
            if (!path.isEmpty()) return path;
        }
        return fallback;
    }

private:
    std::unique_ptr<ZipReader> m_archive;
    qint64 m_inflated = 0;
};

}  // namespace

// Reads one entry under the per-entry limit alone; with no count given, nothing adds up over
// several calls.
QByteArray entryData(const ZipReader& archive, const QString& path) { return readEntry(archive, path, nullptr); }

// Paragraphs are joined by newlines, and a break inside a paragraph is a newline as well, so the
// two can't be told apart in the result. A missing main part throws, while one with a parse error
// gives the paragraphs that ended before it.
QString docxText(const QByteArray& bytes) {
    Package package(bytes);
    const QByteArray document = package.read(package.mainPart(QStringLiteral("word/document.xml")));
    ParagraphCollector collector;
    parse(document, collector);
    return collector.finished().join(QLatin1Char('\n'));
}

// For lookups by id. When an id occurs twice, the later entry replaces the earlier one.
RelationshipMap relationships(const QByteArray& part) {
    RelationshipMap map;
    for (auto& entry : relationshipList(part)) map.insert(entry.id, std::move(entry.relationship));
    return map;
}

// Turns a relationship target into an archive path without a leading slash. From "ppt/slides",
// "../notesSlides/notesSlide1.xml" becomes "ppt/notesSlides/notesSlide1.xml"; a target starting
// with a slash counts from the root and ignores the folder. A ".." at the root is dropped, so the
// result can't climb out of the archive.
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

// Lines left empty by trimming are removed, so a notes page holding nothing but blanks counts as
// having no notes.
QStringList notesParagraphs(const QByteArray& part) {
    NotesCollector collector;
    parse(part, collector);
    QStringList lines;
    for (const QString& line : std::as_const(collector.paragraphs)) {
        const QString trimmed = trimBlanksAndTabs(line);
        if (!trimmed.isEmpty()) lines.append(trimmed);
    }
    return lines;
}

// Returns one entry per listed slide, empty when it has no notes, so an index is the slide's
// position. The presentation and its relationships must be readable; a slide's own relationships
// need not be.
std::vector<QStringList> slideNotes(const QByteArray& bytes) {
    Package package(bytes);
    const QString presentationPath = package.mainPart(QStringLiteral("ppt/presentation.xml"));
    const QByteArray presentation = package.read(presentationPath);
    const QByteArray presentationRels = package.read(relationshipsPartOf(presentationPath));

    SlideIdCollector slideIds;
    parse(presentation, slideIds);
    const RelationshipMap presentationMap = relationships(presentationRels);
    const QString presentationFolder = folderOf(presentationPath);

    // Slides and notes parts may be named many times over; each is read once.
    QHash<QString, QStringList> notesOfSlide;
    // Kept apart from notesOfSlide because different slides may point to the same notes part.
    QHash<QString, QStringList> notesOfPart;
    auto notesAt = [&](const QString& slidePath) -> QStringList {
        const QString slideFolder = folderOf(slidePath);
        std::vector<RelationshipCollector::Found> slideRelationships;
        try {
            slideRelationships = relationshipList(package.read(relationshipsPartOf(slidePath)));
        } catch (const LocalizedError&) {
            if (package.exhausted()) throw;
            return {};  // a slide whose relationships cannot be read has no notes
        }
        for (const auto& entry : slideRelationships) {
            // The first notes relationship decides. Its part is read outside the try block, so a
            // notes part that is named but can't be read fails the import, unlike missing slide
            // relationships.
            if (!entry.relationship.type.endsWith(QLatin1String("/notesSlide"))) continue;
            const QString notesPath = resolve(entry.relationship.target, slideFolder);
            const auto known = notesOfPart.constFind(notesPath);
            if (known != notesOfPart.constEnd()) return *known;
            return *notesOfPart.insert(notesPath, notesParagraphs(package.read(notesPath)));
        }
        return {};
    };

    std::vector<QStringList> notes;
    notes.reserve(static_cast<std::size_t>(slideIds.ids.size()));
    qint64 characters = 0;
    for (const QString& id : std::as_const(slideIds.ids)) {
        QStringList lines;
        const auto slide = presentationMap.constFind(id);
        // An id without a relationship still gets its empty entry below; skipping it would shift
        // the numbers of the slides after it.
        if (slide != presentationMap.constEnd()) {
            const QString slidePath = resolve(slide->target, presentationFolder);
            const auto known = notesOfSlide.constFind(slidePath);
            lines = known != notesOfSlide.constEnd() ? *known : *notesOfSlide.insert(slidePath, notesAt(slidePath));
        }
        // Counts repeats too: a slide listed many times is read once, but its lines are copied
        // each time. The 1 stands for the newline that will join the line to the text.
        for (const QString& line : std::as_const(lines)) characters += line.size() + 1;
        if (characters > ScriptImporter::kImportTextLimit) throw ImportError::tooLarge();
        notes.push_back(lines);
    }
    return notes;
}

// `position` counts from 0 and the heading from 1, so position 0 gives the name and marker of
// slide 1. Without notes the section is the heading alone.
QString slideSection(int position, const QStringList& notes) {
    const QString heading = QStringLiteral("## ") + Cue::slideName(position + 1) + QStringLiteral(" [[") +
                            Localization::text(QStringLiteral("cue.slideMarkerWord")) + QLatin1Char(' ') +
                            QString::number(position + 1) + QStringLiteral("]]");
    return (QStringList{heading} + notes).join(QLatin1Char('\n'));
}

QString pptxText(const QByteArray& bytes) {
    const std::vector<QStringList> notes = slideNotes(bytes);
    const bool anyNotes = std::any_of(notes.begin(), notes.end(), [](const QStringList& lines) { return !lines.isEmpty(); });
    // Without this test a presentation that has no notes would import as a list of bare headings.
    if (!anyNotes) throw ImportError::empty();
    QString text;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) text += QStringLiteral("\n\n");
        text += slideSection(static_cast<int>(i), notes[i]);
        // Tested again because slideNotes() counted the note lines but not the headings and blank
        // lines added here.
        if (text.size() > ScriptImporter::kImportTextLimit) throw ImportError::tooLarge();
    }
    return text;
}

}  // namespace OfficeXML
