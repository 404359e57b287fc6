#pragma once

#include <QString>
#include <QUuid>

#include <memory>

class StudioModel;

// The caption operations of the studio model that the caption editor calls: making the
// captions anew and the five edits of one caption. Each changes the project's captions and
// saves them; the editor redraws from the project.
class CaptionEditing {
public:
    virtual ~CaptionEditing() = default;
    // Starts making the captions; the model shows that it works through isTranscribing.
    virtual void generateCaptions() = 0;
    virtual void nudgeCaption(const QUuid& caption, double startChange, double endChange) = 0;
    virtual void markReviewed(const QUuid& caption) = 0;
    virtual void splitCaption(const QUuid& caption) = 0;
    virtual bool mergeCaption(const QUuid& caption) = 0;
    virtual void setCaptionText(const QUuid& caption, const QString& text) = 0;
};

// The studio model's own operations.
std::unique_ptr<CaptionEditing> makeCaptionEditing(StudioModel& model);
