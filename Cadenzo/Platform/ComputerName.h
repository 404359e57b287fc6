#pragma once

#include <QByteArray>
#include <QString>

// The name the user gave this computer, as other devices on the network should see it.
namespace ComputerName {

// The pretty host name ("Dana's Laptop", PRETTY_HOSTNAME in machine-info, as hostnamectl
// sets it), else the host name; empty when neither is set.
QString current(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

// PRETTY_HOSTNAME of a machine-info file's contents (environment-style lines, the value
// possibly quoted); empty when absent.
QString prettyHostname(const QByteArray& machineInfo);

}  // namespace ComputerName
