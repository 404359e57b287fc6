#include "CaptionEditing.h"

#include "Studio/StudioModel.h"

#include <type_traits>

namespace {

// The model's caption operations come with its caption generation. They are found by name, so
// that the editor builds with and without them; once a name is there, the call must fit it.
template <typename Model>
struct ModelCaptions final : CaptionEditing {
    explicit ModelCaptions(Model& model) : m_model(model) {}

    void generateCaptions() override {
        if constexpr (requires { &Model::generateCaptions; }) {
            if constexpr (std::is_void_v<decltype(m_model.generateCaptions())>) {
                m_model.generateCaptions();
            } else {
                // A task runs on by itself on the main thread; the editor does not wait for it.
                [[maybe_unused]] auto running = m_model.generateCaptions();
            }
        }
    }
    void nudgeCaption(const QUuid& caption, double startChange, double endChange) override {
        if constexpr (requires { &Model::nudgeCaption; }) m_model.nudgeCaption(caption, startChange, endChange);
    }
    void markReviewed(const QUuid& caption) override {
        if constexpr (requires { &Model::markReviewed; }) m_model.markReviewed(caption);
    }
    void splitCaption(const QUuid& caption) override {
        if constexpr (requires { &Model::splitCaption; }) m_model.splitCaption(caption);
    }
    bool mergeCaption(const QUuid& caption) override {
        if constexpr (requires { &Model::mergeCaption; }) return bool(m_model.mergeCaption(caption));
        else return false;
    }
    void setCaptionText(const QUuid& caption, const QString& text) override {
        if constexpr (requires { &Model::setCaptionText; }) m_model.setCaptionText(caption, text);
    }

    static constexpr bool available() {
        return requires { &Model::generateCaptions; } && requires { &Model::nudgeCaption; } &&
               requires { &Model::markReviewed; } && requires { &Model::splitCaption; } &&
               requires { &Model::mergeCaption; } && requires { &Model::setCaptionText; };
    }

    Model& m_model;
};

}  // namespace

std::unique_ptr<CaptionEditing> makeCaptionEditing(StudioModel& model) {
    return std::make_unique<ModelCaptions<StudioModel>>(model);
}

bool captionEditsAvailable() { return ModelCaptions<StudioModel>::available(); }
