#include "DictationTranscription.h"

namespace {

// There is no system dictation service on Linux; every locale is unsupported.
class NoDictationTranscription final : public DictationTranscription {
public:
    QCoro::Task<std::optional<QString>> supportedLocale(const QString&) override { co_return std::nullopt; }
    std::shared_ptr<Analyzer> makeAnalyzer(const QString&) override { return nullptr; }
};

}  // namespace

std::shared_ptr<DictationTranscription> systemDictationTranscription() {
    return std::make_shared<NoDictationTranscription>();
}
