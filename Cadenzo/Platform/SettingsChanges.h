#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Word that stored settings have changed, for whoever shows them: the settings file itself tells
// no one. A part of the program that stores a setting another part may be showing announces the
// keys after the write; a view that shows them listens and reads them again. Main thread only.
class SettingsChanges final : public QObject {
    Q_OBJECT

public:
    static SettingsChanges& instance();
    // `keys` were just stored.
    static void announce(const QStringList& keys);

signals:
    void stored(const QStringList& keys);

private:
    SettingsChanges() = default;
};
