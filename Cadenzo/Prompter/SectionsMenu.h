#pragma once

#include "ControlLabel.h"
#include "Scripts/Cue.h"

#include <QAbstractButton>
#include <QList>

#include <optional>

class PrompterControls;
class QMenu;

// The control bar's list of cues: a face like a `ControlLabel` ("remote.cues", no arrow, no
// hover, no press feedback) that opens a menu of the cues, the current one checked, then a
// divider and the item that returns from a jump.
class SectionsMenu final : public QAbstractButton {
    Q_OBJECT

public:
    struct Entry {
        enum class Kind { cue, divider, returnFromJump };
        Kind kind = Kind::cue;
        int cueId = -1;
        QString title;  // shown verbatim
        bool checked = false;
        bool enabled = true;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit SectionsMenu(PrompterControls& prompter, QWidget* parent = nullptr);

    // The index of the cue being read: the last cue start at or below `offset` + 0.5.
    static std::optional<int> currentCue(const QList<int>& cueStarts, double offset);
    // The menu's items, in order.
    static QList<Entry> entries(const QList<Cue>& cues, const QList<int>& cueStarts, double offset, bool canReturn);

    void setCaptions(bool captions);
    QMenu* menu() const { return m_menu; }
    // Builds the items again from the cues and the engine.
    void rebuild();

    QSize sizeHint() const override { return m_face.size().toSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrompterControls& m_prompter;
    QMenu* m_menu;
    ControlLabel m_face;
};
