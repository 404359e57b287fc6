#pragma once

#include "Platform/ZipArchive.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// Reading Office Open XML packages: the body text of a Word file and the speaker notes of a
// PowerPoint file (as script markup, one cue heading with a slide marker per slide). Parts
// are parsed event by event; elements and attributes are told apart by their namespace,
// whatever prefix a part gives it (a prefix a part forgets to declare keeps its usual
// meaning: w, p, a, r, mc), and of markup-compatibility alternatives only the first is read.
// The main part is the one the package relationships name. Each part is inflated and parsed
// once per document, and a document may inflate at most kImportInflatedLimit bytes in all
// and yield at most kImportTextLimit characters. Failures are ScriptImporter::ImportError or
// the archive's ZipArchiveError.
namespace OfficeXML {

struct Relationship {
    QString type;
    QString target;
    bool operator==(const Relationship&) const = default;
};
using RelationshipMap = QHash<QString, Relationship>;

// The paragraphs of the main document part (usually "word/document.xml"), joined with "\n";
// empty paragraphs stay, and the paragraphs of a text box follow the paragraph holding it.
QString docxText(const QByteArray& bytes);
// The speaker notes of every slide in presentation order, as script markup.
QString pptxText(const QByteArray& bytes);

// The bytes of the entry at exactly `path`: unreadable when missing, tooLarge past the size
// limit (declared or inflated).
QByteArray entryData(const ZipReader& archive, const QString& path);
// Identifier → (type, target) of one relationship part; a later duplicate identifier wins.
RelationshipMap relationships(const QByteArray& part);
// A relationship target resolved against the folder of the part holding the relationship.
QString resolve(const QString& target, const QString& folder);
// One list of note lines per slide, in presentation order.
std::vector<QStringList> slideNotes(const QByteArray& bytes);
// The trimmed, non-empty lines of the body placeholder of one notes-slide part.
QStringList notesParagraphs(const QByteArray& part);
// The markup of the slide at `position` (from 0): its heading, then its note lines.
QString slideSection(int position, const QStringList& notes);

}  // namespace OfficeXML
