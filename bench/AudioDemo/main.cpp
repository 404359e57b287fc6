// Plays a WAV file through voice input, as if a microphone heard it, and prints the newest
// published frame every 100 ms of audio: level, speaking and voiced flags, floor, syllable rate.
//
//   voiceInputDemo speech.wav [--fast]
//
// At the real pace (the default) the printout follows the sound as it plays; with --fast the
// file is pushed through as quickly as possible and frames are sampled by audio time.

#include "Audio/VoiceInput.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Platform/WavFile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <mutex>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: voiceInputDemo file.wav [--fast]\n");
        return 2;
    }
    const bool fast = args.contains(QStringLiteral("--fast"));

    // Keep the user's own voice settings out of it.
    QTemporaryDir settingsHome;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());

    auto backend = std::make_shared<ScriptedAudioBackend>();
    QString error;
    if (!backend->setSourceFile(args[1], false, &error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[1]), qPrintable(error));
        return 1;
    }
    backend->setDevices({{1, QStringLiteral("wav"), args[1], 1, true}}, 1u);
    backend->setPace(fast ? ScriptedAudioBackend::Pace::asFastAsPossible : ScriptedAudioBackend::Pace::realTime);

    VoiceInput voice(backend, systemClock());
    const double rate = backend->makeCapture()->inputFormat().sampleRate;

    // The sink sees every block before its frame is published; here it only counts audio time.
    std::mutex mutex;
    double audioSeconds = 0.0;
    std::vector<std::pair<double, VoiceFrame>> fastFrames;
    voice.shared().setSink(std::make_shared<VoiceAudioSink>(VoiceAudioSink{[&](std::vector<float> samples, double r) {
        std::lock_guard lock(mutex);
        const double before = audioSeconds;
        audioSeconds += samples.size() / r;
        // In fast mode sample the previous block's frame every 100 ms of audio.
        if (fast && static_cast<int>(before * 10) != static_cast<int>(audioSeconds * 10))
            fastFrames.emplace_back(before, voice.currentFrame());
    }}));

    auto print = [](double t, const VoiceFrame& f) {
        std::printf("%7.2f %8.1f %6.2f %5s %5s %8.1f %6.1f %5.2f %5.2f\n", t, f.db, f.level, f.isSpeaking ? "yes" : "-",
                    f.isVoiced ? "yes" : "-", f.floorDB, f.syllableRate, f.bandShare, f.tonality);
    };

    voice.start(QStringLiteral("demo"));
    if (voice.status() != VoiceInput::Status::listening()) {
        std::fprintf(stderr, "voice input did not start: %s\n", qPrintable(voice.status().message));
        return 1;
    }
    std::printf("# %s, %.0f Hz, device \"%s\"\n", qPrintable(args[1]), rate, qPrintable(voice.activeDevice()->name));
    std::printf("%7s %8s %6s %5s %5s %8s %6s %5s %5s\n", "time_s", "db", "level", "speak", "voice", "floor_db",
                "syl/s", "band", "tonal");

    const long long totalBlocks = [&] {
        auto probe = WavFile::read(args[1]);
        const long long frames = probe ? probe->frames() : 0;
        return (frames + AudioBackend::kBlockFrames - 1) / AudioBackend::kBlockFrames;
    }();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!fast) {
            double t;
            {
                std::lock_guard lock(mutex);
                t = audioSeconds;
            }
            print(t, voice.currentFrame());
        }
        if (backend->blocksDelivered() >= totalBlocks) {
            poll.stop();
            if (fast) {
                std::lock_guard lock(mutex);
                for (const auto& [t, f] : fastFrames) print(t, f);
            }
            if (voice.removeOwner(QStringLiteral("demo"))) voice.stopEngine();
            app.quit();
        }
    });
    poll.start(fast ? 10 : 100);
    return app.exec();
}
