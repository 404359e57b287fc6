/*
 * Puts the studio model behind the small interface the caption editor calls, by forwarding each
 * call unchanged to the model it refers to.
 */
#include "CaptionEditing.h"

#include "Studio/StudioModel.h"

namespace {

struct ModelCaptions final : CaptionEditing {
    explicit ModelCaptions(StudioModel& model) : m_model(model) {}

    void generateCaptions() override {
        // The task runs on by itself on the main thread; the editor does not wait for it.
        [[maybe_unused]] QCoro::Task<> running = m_model.generateCaptions();
    }
    void nudgeCaption(const QUuid& caption, double startChange, double endChange) override {
        m_model.nudgeCaption(caption, startChange, endChange);
    }
    void markReviewed(const QUuid& caption) override { m_model.markReviewed(caption); }
    void splitCaption(const QUuid& caption) override { m_model.splitCaption(caption); }
    bool mergeCaption(const QUuid& caption) override { return m_model.mergeCaption(caption); }
    void setCaptionText(const QUuid& caption, const QString& text) override { m_model.setCaptionText(caption, text); }

    // A reference, not ownership: the model given to makeCaptionEditing must live longer than the
    // object it returns.
    StudioModel& m_model;
};

}  // namespace

std::unique_ptr<CaptionEditing> makeCaptionEditing(StudioModel& model) { return std::make_unique<ModelCaptions>(model); }
