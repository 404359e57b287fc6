#pragma once

#include "Platform/ZipArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// Small Office packages built in memory for the import tests.
namespace OfficeFixtures {

inline QByteArray zip(const QMap<QString, QByteArray>& entries) {
    auto writer = createZipArchive();
    for (auto it = entries.begin(); it != entries.end(); ++it) writer->addFile(it.key(), it.value(), QDateTime::currentDateTimeUtc());
    return writer->finish();
}

inline const QString kWordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// A Word document part from raw paragraph XML ("<w:p>…</w:p>" pieces).
inline QByteArray documentPart(const QString& paragraphsXml, const QString& prefix = QStringLiteral("w"),
                               const QString& namespaceUri = kWordNamespace) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1:document xmlns:%1=\"%3\"><%1:body>%2</%1:body></%1:document>")
        .arg(prefix, paragraphsXml, namespaceUri)
        .toUtf8();
}

// A Word file whose only part is "word/document.xml".
inline QByteArray docx(const QString& paragraphsXml, const QString& prefix = QStringLiteral("w"),
                       const QString& namespaceUri = kWordNamespace) {
    return zip({{QStringLiteral("word/document.xml"), documentPart(paragraphsXml, prefix, namespaceUri)}});
}

// A notes-slide part with a body placeholder holding `lines` (each an <a:p>), plus a slide
// number placeholder that must be skipped.
inline QByteArray notesPart(const QStringList& paragraphs) {
    QString body;
    for (const QString& p : paragraphs) body += QStringLiteral("<a:p><a:r><a:t>%1</a:t></a:r></a:p>").arg(p);
    return QStringLiteral("<p:notes><p:cSld><p:spTree>"
                          "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>7</a:t></a:r></a:p></p:txBody></p:sp>"
                          "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:txBody>%1</p:txBody></p:sp>"
                          "</p:spTree></p:cSld></p:notes>")
        .arg(body)
        .toUtf8();
}

// A presentation whose slides are listed in `order` (file numbers); `notes` maps a file
// number to its note paragraphs (a slide without an entry has no notes part).
inline QMap<QString, QByteArray> pptxEntries(const QList<int>& order, const QMap<int, QStringList>& notes) {
    QMap<QString, QByteArray> entries;
    QString ids;
    QString rels;
    for (int i = 0; i < order.size(); ++i) {
        ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(256 + i).arg(order[i] + 10);
    }
    for (int file : order) {
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas/slide\" Target=\"slides/slide%2.xml\"/>").arg(file + 10).arg(file);
        entries.insert(QStringLiteral("ppt/slides/slide%1.xml").arg(file), "<p:sld/>");
        QString slideRels = QStringLiteral("<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>");
        if (notes.contains(file)) {
            slideRels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"http://schemas/notesSlide\" Target=\"../notesSlides/notesSlide%1.xml\"/>").arg(file);
            entries.insert(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(file), notesPart(notes.value(file)));
        }
        entries.insert(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(file), (slideRels + QStringLiteral("</Relationships>")).toUtf8());
    }
    entries.insert(QStringLiteral("ppt/presentation.xml"), QStringLiteral("<p:presentation><p:sldIdLst>%1</p:sldIdLst></p:presentation>").arg(ids).toUtf8());
    entries.insert(QStringLiteral("ppt/_rels/presentation.xml.rels"), QStringLiteral("<Relationships>%1</Relationships>").arg(rels).toUtf8());
    return entries;
}

}  // namespace OfficeFixtures
