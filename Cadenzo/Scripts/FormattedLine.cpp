/*
 * Joins a line's units into plain text, adding a space before every unit after the first.
 */
#include "FormattedLine.h"

QString FormattedLine::plainText() const {
    QString text;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (i > 0) text += QLatin1Char(' ');
        text += units[i].leading + units[i].core + units[i].trailing;
    }
    return text;
}
