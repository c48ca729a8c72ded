/*
 * Runs each recognition as a job on a pool of its own. The request and the task share a queue:
 * append() adds audio, the worker takes it in next() and decodes it in run(), and results go to
 * the handler. Ending the audio lets the worker finish what is queued, while cancelling makes it
 * drop the rest. The task handle and the worker share one Core, so either may go first.
 */
#include "platform/media/speech_recognition.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace talvo::platform {

SpeechRecognitionService& systemSpeechRecognitionService(); // pocketsphinx_recognizer.cpp

namespace {

// Not owned, and not guarded by a lock; null means the system service.
SpeechRecognitionService* testingService = nullptr;

// Recognition workers get their own pool: a dictation holds its worker for as long as the
// user speaks, which must not starve the short jobs of the shared pool.
QThreadPool& recognitionPool() {
    static QThreadPool pool;
    return pool;
}

} // namespace

SpeechRecognitionService& speechRecognitionService() {
    return testingService ? *testingService : systemSpeechRecognitionService();
}

void setSpeechRecognitionServiceForTesting(SpeechRecognitionService* service) { testingService = service; }

bool waitForRecognitionWorkers(std::chrono::milliseconds limit) {
    return recognitionPool().waitForDone(int(limit.count()));
}

// Request

struct SpeechAudioBufferRecognitionRequest::Queue {
    // Guards the three fields below; wake is notified after each change that can end the wait in
    // next().
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AudioBuffer> buffers;
    bool ended = false;
    bool cancelled = false;
};

SpeechAudioBufferRecognitionRequest::SpeechAudioBufferRecognitionRequest() : queue_(std::make_shared<Queue>()) {}
SpeechAudioBufferRecognitionRequest::~SpeechAudioBufferRecognitionRequest() = default;

void SpeechAudioBufferRecognitionRequest::append(const AudioBuffer& buffer) {
    if (buffer.samples.empty()) return;
    {
        std::lock_guard lock(queue_->mutex);
        // Checked under the lock that endAudio() and cancel() take, so no buffer can slip in
        // behind the end.
        if (queue_->ended || queue_->cancelled) return;
        queue_->buffers.push_back(buffer);
    }
    queue_->wake.notify_one();
}

void SpeechAudioBufferRecognitionRequest::endAudio() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->ended = true;
    }
    queue_->wake.notify_one();
}

bool SpeechAudioBufferRecognitionRequest::hasEndedAudio() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->ended;
}

// Task

struct SpeechRecognitionTask::Core {
    std::shared_ptr<SpeechAudioBufferRecognitionRequest::Queue> queue;
    bool reportPartials = true;
    std::string locale;
    SpeechRecognitionService* service = nullptr;
    ResultHandler handler;
    std::atomic<State> state{State::starting};
    // Kept apart from the queue's flag so that the worker can test it between buffers without
    // taking the lock.
    std::atomic<bool> cancelled{false};

    void report(std::optional<SpeechRecognitionResult> result, std::optional<MediaError> error) {
        // Silences a result that was being made when the cancellation came, such as the text of a
        // long endUtterance().
        if (cancelled.load()) return;
        handler(std::move(result), std::move(error));
    }
    void complete() {
        state = State::completed;
        handler = nullptr; // whatever it holds is let go on the worker, never called again
    }

    // Waits for audio; false when cancelled. Takes every queued buffer at once.
    bool next(std::deque<AudioBuffer>& out, bool& ended) {
        std::unique_lock lock(queue->mutex);
        // Cancellation is tested in the predicate too, so a worker waiting in silence wakes for
        // it.
        queue->wake.wait(lock, [&] { return queue->cancelled || queue->ended || !queue->buffers.empty(); });
        if (queue->cancelled) return false;
        // The caller passes an empty deque, so the swap empties the queue without copying samples
        // and append() is held up only briefly.
        out.swap(queue->buffers);
        // Read under the same lock as the swap: when it is true, out holds the last audio there
        // will be, possibly none.
        ended = queue->ended;
        return true;
    }

    // The whole life of one recognition on the worker: load the decoder, take and decode audio
    // until it ends, then report the final text. Each way out shown here passes through
    // complete(), directly or by abandon().
    void run() {
        if (cancelled.load()) return complete(); // stopped before the model was even loaded
        std::unique_ptr<StreamingRecognizer> recognizer;
        try {
            recognizer = service->makeRecognizer(locale);
            if (!recognizer) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
            recognizer->startUtterance();
        } catch (const MediaException& e) {
            report(std::nullopt, e.error());
            complete();
            return;
        }
        State expected = State::starting;
        // Moves on only from starting, so a cancel() during the load keeps its canceling state.
        state.compare_exchange_strong(expected, State::running);
        std::string last;
        try {
            for (;;) {
                std::deque<AudioBuffer> buffers;
                bool ended = false;
                // Audio still queued when the task is cancelled is dropped, not decoded: no
                // one reads what it would say.
                if (cancelled.load() || !next(buffers, ended)) return abandon(*recognizer);
                for (const auto& buffer : buffers) {
                    if (cancelled.load()) return abandon(*recognizer);
                    // The recogniser may end the utterance by itself. Its text is then final, and
                    // buffers already taken but not yet decoded are left out.
                    if (recognizer->process(buffer.samples.data(), buffer.samples.size())) {
                        report(SpeechRecognitionResult{recognizer->endUtterance(), true}, std::nullopt);
                        return complete();
                    }
                    if (!reportPartials) continue;
                    auto text = recognizer->hypothesis();
                    // Reports only changes: hypotheses "a", "a", "a b" give two partial results.
                    // Since last starts empty, an empty first hypothesis is not reported.
                    if (text != last) {
                        last = text;
                        report(SpeechRecognitionResult{std::move(text), false}, std::nullopt);
                    }
                }
                if (ended) {
                    // A task cancelled with its end reports nothing more.
                    if (cancelled.load()) return abandon(*recognizer);
                    // Audio after the end is refused, so what was taken is all there is.
                    expected = State::running;
                    // Again only from running, so that finishing never replaces canceling.
                    state.compare_exchange_strong(expected, State::finishing);
                    auto text = recognizer->endUtterance();
                    report(SpeechRecognitionResult{std::move(text), true}, std::nullopt);
                    return complete();
                }
            }
        } catch (const MediaException& e) {
            report(std::nullopt, e.error());
        } catch (const std::exception&) {
            // Other standard exceptions from decoding reach the handler as a plain recogniser
            // failure instead of leaving the pool's thread.
            report(std::nullopt, makeMediaError(MediaError::Code::recognizerFailed));
        }
        complete();
    }

    // Ends a cancelled recognition without a result, leaving the decoder's utterance closed.
    void abandon(StreamingRecognizer& recognizer) {
        try {
            recognizer.cancelUtterance();
        } catch (const std::exception&) {
            // The recognition is over either way.
        }
        complete();
    }
};

// Letting go of the last reference cancels, so the owner must keep the task until the final result
// has come.
SpeechRecognitionTask::~SpeechRecognitionTask() { cancel(); }

void SpeechRecognitionTask::cancel() {
    // Only the first call goes on; later ones, the destructor's included, return here.
    if (core_->cancelled.exchange(true)) return;
    State s = core_->state.load();
    // A completed task stays completed, even when it is cancelled afterwards.
    if (s != State::completed) core_->state.compare_exchange_strong(s, State::canceling);
    {
        std::lock_guard lock(core_->queue->mutex);
        // Set under the mutex, or the worker could test the predicate, miss this change and then
        // sleep through the notification.
        core_->queue->cancelled = true;
    }
    core_->queue->wake.notify_all();
}

void SpeechRecognitionTask::finish() {
    {
        std::lock_guard lock(core_->queue->mutex);
        // The same flag that the request's endAudio() sets, so later append() calls are refused
        // here as well.
        core_->queue->ended = true;
    }
    core_->queue->wake.notify_all();
}

SpeechRecognitionTask::State SpeechRecognitionTask::state() const { return core_->state.load(); }
bool SpeechRecognitionTask::isCancelled() const { return core_->cancelled.load(); }

// Recogniser

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(const std::string& locale) {
    auto& service = speechRecognitionService();
    const auto support = service.support(locale);
    if (!support) return nullptr;
    return std::make_shared<SpeechRecognizer>(locale, *support, service);
}

void SpeechRecognizer::requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) {
    speechRecognitionService().requestAuthorization(std::move(done));
}

std::shared_ptr<SpeechRecognitionTask> SpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognitionTask::ResultHandler handler) {
    auto core = std::make_shared<SpeechRecognitionTask::Core>();
    core->queue = request->queue();
    // Read once: changing the request's setting after this has no effect on the task.
    core->reportPartials = request->shouldReportPartialResults;
    core->locale = locale_;
    // Points at the service itself, not at this recogniser, which may therefore be destroyed while
    // the task runs.
    core->service = &service_;
    core->handler = std::move(handler);
    auto task = std::make_shared<SpeechRecognitionTask>(core);
    // The job may wait for a free thread in the pool. Until then the state is starting, and a task
    // cancelled meanwhile ends at the top of run() without loading a decoder.
    recognitionPool().start([core] { core->run(); });
    return task;
}

} // namespace talvo::platform
