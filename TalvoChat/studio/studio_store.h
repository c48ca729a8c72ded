#pragma once
// StudioStore: the studio's one state holder. The account's studio threads, the open
// thread's messages, the composer's draft, options and images, the streamed turn in
// flight and the following of a build that keeps running on the service after a turn.
// Main thread only; nothing is kept on disk.
//
// Two kinds of long task run here, both owned by the store: the turn (an event stream
// read piece by piece) and the follow loop (the open thread polled until its build
// ends). Starting either cancels the one before. Every late step of a task (a clean-up,
// the thread header, a loop's exit) checks that its turn or loop is still the current
// one and otherwise changes nothing.
//
// The chat hands over to the studio by writing `draft` and calling addAttachment().
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/studio_records.h"
#include "platform/async/clock.h"
#include "platform/async/observation.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo {

class AccountStore;
class TalvoAppAPI;

// One message of the studio conversation: from the service (always done) or one of a
// turn's local bubbles.
struct StudioChatMessage {
    struct Status {
        enum class Case { failed, done, streaming };
        Case kind = Case::done;
        std::string failureText;  // the text of the failed bubble; empty otherwise

        static Status failed(std::string text) { return {Case::failed, std::move(text)}; }
        static Status done() { return {Case::done, {}}; }
        static Status streaming() { return {Case::streaming, {}}; }
        bool isFailed() const { return kind == Case::failed; }
        bool isDone() const { return kind == Case::done; }
        bool isStreaming() const { return kind == Case::streaming; }
        // Same case, and for failed the same text.
        friend bool operator==(const Status& a, const Status& b) {
            return a.kind == b.kind && (a.kind != Case::failed || a.failureText == b.failureText);
        }
    };

    std::string id;       // the service's id; "local-user-"/"local-assistant-" + a UUID for local bubbles
    std::string role;     // "user" or "assistant" as the service gives it
    std::string content;  // markdown for the assistant
    std::string reasoning;  // the work log: tool summaries and notices one per line, and reasoning text
    std::vector<StudioImageRef> images;
    std::optional<StudioMember> member;
    std::optional<std::string> createdAt;
    Status status = Status::done();

    // A message of the service, as shown: done, no work log.
    static StudioChatMessage from(const StudioMessage& message);
    friend bool operator==(const StudioChatMessage&, const StudioChatMessage&) = default;
};

class StudioStore final : public platform::Observable {
public:
    template <class T> using Field = platform::Field<T>;
    template <class T> using Task = platform::Task<T>;
    using TaskSlot = platform::ReadOnlyField<std::shared_ptr<Task<void>>, StudioStore>;

    // On the shared service client (the app's).
    StudioStore(AccountStore& account, std::string selectedModelID);
    StudioStore(AccountStore& account, TalvoAppAPI& api, std::string selectedModelID);
    ~StudioStore();

    AccountStore& account;
    TalvoAppAPI& api() const { return api_; }

    // The long tasks; only the store starts and ends them.
    TaskSlot streamTask;  // the turn in flight
    TaskSlot followTask;  // the polling of a running build

    Field<std::string> lastSentText;                 // trimmed text of the turn in flight
    Field<std::vector<StudioImageRef>> lastSentImages;  // images sent with it

    Field<std::vector<StudioThreadSummary>> threads;  // in the service's order
    Field<std::vector<StudioChatMessage>> messages;   // the open thread's, oldest first
    Field<std::optional<StudioThread>> currentThread;
    Field<bool> isLoadingThreads{false};
    Field<bool> isLoadingThread{false};
    Field<bool> isSending{false};       // a turn is streaming
    Field<bool> isFollowingRun{false};  // a running build is being followed
    Field<std::optional<StudioTaskInfo>> activeTask;  // the open thread's build task as last read
    Field<std::optional<std::string>> error;          // the last failure or refusal
    Field<std::optional<std::string>> threadsError;   // the last thread-list failure
    Field<std::optional<DesignCard>> lastDesign;
    Field<std::optional<StudioAssistantQuestion>> pendingQuestion;
    Field<std::optional<std::string>> currentThreadID;  // none: a new, not yet saved chat
    Field<std::string> draft;
    Field<std::string> selectedModelID;  // sent with every turn
    Field<bool> research{false};
    Field<bool> thinking{false};
    Field<bool> developerMode{false};
    Field<std::vector<StudioImageRef>> attachments;  // at most three, each a JPEG data URL
    Field<std::string> search;                       // the thread list's search text
    Field<int> scrollRevision{0};                    // only grows; each step scrolls the list to its end
    // The last following gave up after its poll limit while the build still ran. The
    // thread is then not followed again by itself: a turn, another thread or
    // startFollowing() clears this.
    Field<bool> followGaveUp{false};

    static constexpr std::size_t maxAttachments = 3;
    static constexpr std::size_t maxJPEGBytes = 2'999'999;
    // A studio turn may build for a long time.
    static constexpr int turnTimeoutSeconds = 1800;

    // How the follow loop polls: every 2 s, giving up after 900 polls (about 30 minutes).
    struct FollowOptions {
        platform::Duration interval = std::chrono::seconds(2);
        int pollLimit = 900;
    };
    FollowOptions followOptions;

    // ---- computed members
    std::optional<std::string> currentProjectID() const;     // the open thread's project "id"
    std::optional<std::string> currentProjectTitle() const;  // ... and its "title"
    std::string currentThreadTitle() const;                  // "محادثة جديدة" without thread or title
    bool canSend() const;
    // The thread's task read as task info; none when absent or unreadable.
    static std::optional<StudioTaskInfo> taskInfo(const StudioThread& thread);

    // ---- attachments
    // Re-encodes the image (longest side 1400, JPEG quality 0.72) and appends it as a
    // data URL; a fourth image or one still too large is refused in `error`, data
    // that is no image is ignored.
    void addAttachment(const std::vector<std::uint8_t>& data, const std::string& name);
    void removeAttachment(const std::string& url);

    // ---- threads (failures end up in `error` or `threadsError`; nothing throws)
    Task<void> loadThreads();
    Task<void> selectThread(StudioThreadSummary summary);
    Task<void> openThread(StudioThreadSummary summary) { return selectThread(std::move(summary)); }
    Task<void> loadThread();
    Task<void> renameThread(std::string title);
    // Renames the thread with that id without opening it; the open conversation and a
    // running turn are left alone.
    Task<void> renameThread(std::string threadID, std::string title);
    Task<void> deleteThread(StudioThreadSummary summary);
    Task<void> clearLessons();
    void newChat();
    void newThread() { newChat(); }

    // ---- the turn
    void send(std::string text, std::string action, std::optional<std::string> messageId, bool appendUserMessage);
    // The trimmed text as a new message (nothing when it is empty).
    void sendText(std::string text);
    void send(std::string text) { sendText(std::move(text)); }
    void regenerate();
    void stopStreaming();
    // Applies one event of the turn whose placeholder is assistantID; an "error" member
    // fails the turn while its stream is still read.
    void handleEvent(const JSONValue& event, const std::string& assistantID);

    // ---- following a running build
    void startFollowing();
    void stopFollowing();
    Task<void> checkRunAfterConflict();

    // "The engine couldn't finish the response…" for the texts of an unreadable engine
    // answer; any other text unchanged.
    static std::string engineErrorText(const std::string& text);

private:
    struct Turn {
        std::string text;
        std::string action;
        std::optional<std::string> messageId;
        std::optional<std::string> threadID;
        std::vector<StudioImageRef> images;
        std::string assistantID;
    };
    static Task<void> runTurn(StudioStore* self, Turn turn);
    bool isCurrentTurn(const std::string& assistantID) const;
    void captureThreadHeader(const std::string& assistantID, const std::optional<std::string>& thread);
    void finishTurn(const std::string& assistantID);
    void cancelTurn(const std::string& assistantID);
    // Whether the failed turn's stream is still read after the failure.
    enum class StreamRead { ends, goesOn };
    void failTurn(const std::exception_ptr& failure, const std::string& assistantID,
                  StreamRead read = StreamRead::ends);
    void dropLocalTurn(const std::string& assistantID);
    void endTurnState();
    Task<void> refreshAfterTurn();
    std::optional<std::size_t> messageIndex(const std::string& id) const;

    static Task<void> followLoop(StudioStore* self, std::uint64_t generation, std::string threadID);
    // One poll's answer.
    void applyPolledThread(const StudioThreadEnvelope& answer);
    // The loop's exit: ends the activity and the following, then reloads unless cancelled;
    // nothing at all once another following or a stop has taken over.
    void endFollowing(std::uint64_t generation, const std::string& status, bool gaveUp, bool cancelled);
    void applyThread(const StudioThreadEnvelope& answer);

    void clearSessionIfSignedIn();

    TalvoAppAPI& api_;
    std::optional<std::string> turnAssistantID_;  // the placeholder of the current turn
    std::uint64_t followGeneration_ = 0;
    // Work the store starts by itself (reloads after a turn); destroyed with the store.
    platform::KeptTasks followUps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo
