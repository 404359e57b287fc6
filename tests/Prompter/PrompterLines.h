#pragma once

#include "Scripts/FormattedLine.h"
#include "Scripts/TextUnit.h"

#include <QList>

// `count` one-word lines ("w0", "w1", …), the last one the end line: enough text for the
// scroll engine and the controls that steer it.
inline QList<FormattedLine> makeLines(int count) {
    QList<FormattedLine> lines;
    for (int i = 0; i < count; ++i) {
        FormattedLine line;
        line.id = i;
        line.units = {TextUnit(QString(), QStringLiteral("w%1").arg(i), QString(), false)};
        line.kind = i == count - 1 ? FormattedLine::Kind::end : FormattedLine::Kind::text;
        lines.append(line);
    }
    return lines;
}
