/*
 * Puts the application's ModelStore behind the SpeechModels interface. Calls go straight through
 * to the store, and its stateChanged signal is passed on as the adapter's own, so a listener needs
 * just the one object.
 */
#include "SpeechModels.h"

namespace {

class StoreModels final : public SpeechModels {
public:
    explicit StoreModels(ModelStore& store) : m_store(store) {
        connect(&store, &ModelStore::stateChanged, this, &SpeechModels::stateChanged);
    }

    State state(const WhisperModel& model) const override { return m_store.state(model); }
    void refresh() override { m_store.refresh(); }
    void prepareIfNeeded() override { m_store.prepareIfNeeded(); }
    void download(const WhisperModel& model) override { m_store.download(model); }
    void cancel(const WhisperModel& model) override { m_store.cancel(model); }
    void deleteModel(const WhisperModel& model) override { m_store.deleteModel(model); }

private:
    // Held by reference and not owned, so the calls dangle if the store goes first.
    ModelStore& m_store;
};

}  // namespace

std::unique_ptr<SpeechModels> speechModelsOf(ModelStore& store) { return std::make_unique<StoreModels>(store); }
