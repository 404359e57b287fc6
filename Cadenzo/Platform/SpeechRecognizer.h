#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

// One word a recogniser is told to expect: the text it writes when it hears the word, and the
// ways a reader says it, each English words separated by spaces (a word of one letter stands for
// that letter's name). Without forms the word is said as it is spelt.
struct RecognitionWord {
    QString text;
    QStringList forms;
    friend bool operator==(const RecognitionWord&, const RecognitionWord&) = default;
};

// The system's streaming speech recogniser for one language, on the device only. Audio goes
// into a request; a recognition task recognises the request's audio and reports partial
// results with the whole text of the task so far, then a final result once the request's
// audio has ended (or the recogniser ends the task by itself), or an error.
class SpeechRecognizer {
public:
    // One recognised word with its time in seconds from the start of the task's audio.
    struct Word {
        QString text;
        double start = 0.0;
        double duration = 0.0;
        friend bool operator==(const Word&, const Word&) = default;
    };

    struct Result {
        QString text;          // the best transcription of all of the task's audio so far
        bool isFinal = false;  // the task has finished this text and recognises nothing more
        // The recognised words with their times, where the recogniser knows them (a final
        // result of a recogniser that times its words); empty otherwise. Unlike `text`, these
        // are the words as heard, none held back for the script's sake.
        QList<Word> words;
    };

    // Called with a result, an error text, or both, on a thread of the recogniser.
    using ResultHandler = std::function<void(std::optional<Result> result, std::optional<QString> error)>;

    // The audio of one task. append() runs on the audio thread and never waits long.
    class Request {
    public:
        virtual ~Request() = default;
        // Mono samples (nominally −1 to 1) at `sampleRate` Hz; dropped after endAudio().
        virtual void append(std::span<const float> samples, double sampleRate) = 0;
        // No more audio: the task finishes with a final result (or an error).
        virtual void endAudio() = 0;
    };

    class Task {
    public:
        virtual ~Task() = default;
        // Recognises nothing more and reports nothing more.
        virtual void cancel() = 0;
    };

    virtual ~SpeechRecognizer() = default;

    // Whether the recogniser can work now (its model is present).
    virtual bool isAvailable() const = 0;
    // Whether it recognises on this computer; a recogniser that would send audio elsewhere is never used.
    virtual bool supportsOnDeviceRecognition() const = 0;

    // A request that wants partial results and on-device recognition.
    virtual std::shared_ptr<Request> makeRequest() = 0;
    // Starts recognising the request's audio. The handler is kept by the task.
    virtual std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) = 0;

    // Returns once all audio appended so far has been recognised and its results reported.
    // Tools that run recognition on a simulated clock use it to stay in step; never called by
    // the application.
    virtual void waitUntilIdle() = 0;
};

// Where recognisers come from, and whether the user allows speech recognition.
class SpeechRecognition {
public:
    // The raw values are those logged: 3 is the only granting status.
    enum class Authorization { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

    virtual ~SpeechRecognition() = default;

    // The recogniser for a locale identifier ("en-US"), or none when the system has none for it.
    // `vocabulary` is the text about to be read (the words of the script in reading order, as the
    // recogniser should write them), which a recogniser may use to expect those words; it may be
    // empty.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID,
                                                         const QList<RecognitionWord>& vocabulary) = 0;

    virtual Authorization authorizationStatus() = 0;
    // Asks the user; `done` runs (on any thread) with the answer.
    virtual void requestAuthorization(std::function<void(Authorization)> done) = 0;
};

// Linux: PocketSphinx with the installed US English model, English only, run by the helper
// program cadenzo-sphinx installed with the application. Recognition needs no permission here,
// so it is always authorised.
std::shared_ptr<SpeechRecognition> systemSpeechRecognition();
// The same with the helper program given (empty: none, so no recogniser is available).
std::shared_ptr<SpeechRecognition> systemSpeechRecognition(const QString& helperProgram);
// The helper program systemSpeechRecognition() runs: the one installed with the application
// (AppPaths::companionProgram()); for a program of the build tree (the tests among them), else
// the one the build made. An installed copy never reaches into a build tree, whose helper may
// belong to another version of the program. Empty when there is none.
QString speechHelperProgram();
