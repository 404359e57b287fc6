#pragma once

#include "KeyCombination.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// System-wide keyboard shortcuts, identified by name. Each name has a default combination
// until the user records another one (or clears it); the recorded combination is kept in the
// user defaults under "hotkeys.<name>" ("" for a cleared one). An action registered for a
// name runs on the main thread when its combination is released, whichever application is
// in front. Where the desktop cannot deliver global keys (Wayland without an X server) the
// shortcuts are kept and shown but never fire; isAvailable() says which.
class GlobalShortcuts : public QObject {
    Q_OBJECT

public:
    ~GlobalShortcuts() override;

    static QString settingsKey(const QString& name);

    // Declares a name with its default combination (or none). Declaring again replaces the
    // default; a recorded combination stays in force.
    void declare(const QString& name, std::optional<KeyCombination> defaultCombination);
    QStringList names() const { return m_order; }
    std::optional<KeyCombination> defaultCombination(const QString& name) const;
    // The combination in force: the recorded one, else the default.
    std::optional<KeyCombination> combination(const QString& name) const;
    // Records a combination for `name` (none clears it) and keeps it across launches.
    void setCombination(const QString& name, std::optional<KeyCombination> combination);
    // Gives each name back its default combination.
    void reset(const QStringList& names);
    // The action run on key-up of `name`; a later call replaces it.
    void onKeyUp(const QString& name, std::function<void()> action);
    // The text a menu item or tooltip shows for `name`: empty when it has no combination.
    QString displayText(const QString& name) const;
    // Whether another program holds the combination of `name`, so pressing it never reaches
    // us. Reported through combinationChanged() when it changes.
    bool isTaken(const QString& name) const { return m_taken.contains(name); }
    // The combination as menus and tooltips show it: isolated as a left-to-right run, so it
    // keeps its order (and its brackets their shape) inside right-to-left text, and marked
    // unavailable when another program holds it. Empty when `name` has no combination.
    QString shownText(const QString& name) const;

    virtual bool isAvailable() const = 0;
    // Whether a recorder control is waiting for keys: one flag for the whole process, set by
    // the recorder that starts and cleared when it stops. While it is set no action runs and the
    // implementation listens for no combination, so every key reaches the recorder (also one
    // that is in force for a name now).
    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);

signals:
    void combinationChanged(const QString& name);
    void recordingChanged(bool recording);

protected:
    explicit GlobalShortcuts(QObject* parent = nullptr);
    // The implementation starts listening for the combinations in force, or for none while
    // isRecording(); called after every change of a combination and of the recording flag.
    virtual void combinationsChanged() = 0;
    // Implementations call this when the combination of `name` has been released.
    void fireKeyUp(const QString& name);
    // The name whose combination in force is `combination`, if any.
    std::optional<QString> nameFor(const KeyCombination& combination) const;
    // Implementations report the names whose combinations another program holds (after each
    // attempt to listen for them).
    void setTaken(const QSet<QString>& names);

private:
    QStringList m_order;
    QHash<QString, std::optional<KeyCombination>> m_defaults;
    QHash<QString, std::function<void()>> m_actions;
    bool m_recording = false;
    QSet<QString> m_taken;
};

// `text` as one left-to-right run inside text of either direction (U+2066 … U+2069): key
// combinations and file extensions keep their order and their brackets' shape in a
// right-to-left interface.
QString isolatedLeftToRight(const QString& text);

// The X11 implementation (its own connection to the X server named by DISPLAY: key grabs on
// the root window, with and without NumLock and CapsLock, detectable auto-repeat). `log` is
// told once when global shortcuts cannot work here.
std::unique_ptr<GlobalShortcuts> makeSystemGlobalShortcuts(std::function<void(const QString&)> log = {});
