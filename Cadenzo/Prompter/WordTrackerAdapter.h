#pragma once

#include "PrompterTracker.h"

#include "VoiceFollowing/WordTracker.h"

#include <memory>

// The application's word tracker as the prompter controller sees it. Owns the tracker and
// forwards its callbacks; nothing else happens here.
class WordTrackerAdapter final : public PrompterTracker {
public:
    explicit WordTrackerAdapter(std::unique_ptr<WordTracker> tracker);

    WordTracker& tracker() { return *m_tracker; }

    QCoro::Task<> start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                        std::optional<TrackingEngineChoice> preferred) override;
    void stop() override;
    void seek(int line) override;
    void updateScript(const QList<FormattedLine>& lines, const QList<int>& cueLines) override;
    Status status() const override;
    bool isRunning() const override;
    std::optional<QString> engineName() const override;
    QString engineDisplayName(const QString& engineName) const override;
    std::optional<std::pair<int, int>> wordPosition(int word) const override;

private:
    std::unique_ptr<WordTracker> m_tracker;
};
