/*
 * Provides scripts that cannot run: makeScript() ignores the source text and still returns an
 * object, so the failure shows only at execute(), as an error result with number -600.
 */
#include "AppleScriptHost.h"

namespace {

// The error number of a script whose target program is not running.
constexpr int kApplicationNotRunning = -600;

class UnavailableScript final : public HostedScript {
public:
    Outcome execute() override {
        return AppleScriptErrorInfo{kApplicationNotRunning,
                                    QStringLiteral("The application is not running on this system.")};
    }
};

class LinuxAppleScriptHost final : public AppleScriptHost {
public:
    std::unique_ptr<HostedScript> makeScript(const QString&) override { return std::make_unique<UnavailableScript>(); }
};

}  // namespace

std::shared_ptr<AppleScriptHost> makeSystemAppleScriptHost() { return std::make_shared<LinuxAppleScriptHost>(); }
