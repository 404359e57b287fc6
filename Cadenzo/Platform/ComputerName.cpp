/*
 * Finds the name to show for this computer: the pretty host name in the machine-info file, or the
 * system's host name when the file can't be opened or gives an empty value.
 */
#include "Platform/ComputerName.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

namespace ComputerName {

namespace {

// One value as a shell reads it: quotes removed, backslash escapes resolved.
QString unquote(const QByteArray& raw) {
    // Bytes are gathered first and decoded once at the end, so a multi-byte UTF-8 character is
    // never split. Single quotes keep a backslash as it is; elsewhere it makes the next byte
    // literal, and a lone one at the very end stays.
    QByteArray value;
    char quote = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else value.append(c);
        } else if (c == '\\' && i + 1 < raw.size()) {
            value.append(raw[++i]);
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else value.append(c);
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            value.append(c);
        }
    }
    return QString::fromUtf8(value);
}

}  // namespace

QString prettyHostname(const QByteArray& machineInfo) {
    QString found;
    for (const QByteArray& line : machineInfo.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("PRETTY_HOSTNAME=")) continue;
        // sizeof counts the terminating zero, hence the - 1.
        found = unquote(trimmed.mid(int(sizeof "PRETTY_HOSTNAME=") - 1)).trimmed();  // the last one counts
    }
    return found;
}

QString current(const QString& machineInfoPath) {
    QFile file(machineInfoPath);
    if (file.open(QIODevice::ReadOnly)) {
        if (const QString pretty = prettyHostname(file.read(64 * 1024)); !pretty.isEmpty()) return pretty;
    }
    return QSysInfo::machineHostName().trimmed();
}

}  // namespace ComputerName
