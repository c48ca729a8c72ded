#pragma once
// ChatStore: the chat's state for the whole app. It holds every conversation, the
// one on screen, the composer's text, the reply that is streaming and the requests
// the chat screens raise for the shell. It runs each turn: the user message and an
// empty reply go into the conversation, the context window goes to the model
// service, and the streamed pieces grow the reply until the turn is settled.
// Main thread only.
#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "platform/async/observation.h"
#include "platform/async/serial_worker.h"
#include "platform/async/task.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

class AppSettings;

class ChatStore : public platform::Observable {
public:
    // The conversation and the reply message a running stream writes into.
    struct Response {
        UUID conversationID;
        UUID messageID;
        friend bool operator==(const Response&, const Response&) = default;
    };

    // The standard client (signed by the shared device identity) and the standard
    // conversation file; loads the file.
    explicit ChatStore(AppSettings& settings);
    // Another client or file location (tests); loads the file.
    ChatStore(AppSettings& settings, std::unique_ptr<TalvoAPI> api, ConversationStore store);
    ~ChatStore();

    AppSettings& settings;
    const std::unique_ptr<TalvoAPI> api;
    ConversationStore store;

    platform::Field<std::vector<Conversation>> conversations;  // newest first after loading
    platform::Field<std::optional<UUID>> activeConversationID;  // absent: the chat home screen
    platform::Field<std::string> draft;                         // the composer's text
    // Only the store runs turns, so only it writes the turn's state.
    platform::ReadOnlyField<bool, ChatStore> isStreaming{false};
    platform::Field<bool> isRefreshingModels{false};
    platform::Field<std::optional<std::string>> modelRefreshError;
    // Presentation requests for the shell and the composer.
    platform::Field<bool> showSidebar{false};
    platform::Field<bool> settingsRequested{false};
    platform::Field<bool> authRequested{false};
    platform::Field<bool> cameraRequested{false};
    // Raised whenever the conversation view should scroll to the newest message.
    platform::Field<std::int64_t> scrollRevision{0};
    platform::Field<std::optional<std::string>> lastError;
    // The task consuming the running stream; compares by identity.
    platform::ReadOnlyField<std::shared_ptr<platform::Task<void>>, ChatStore> streamTask;
    platform::ReadOnlyField<std::optional<Response>, ChatStore> currentResponse{std::nullopt,
                                                                                platform::NotifyPolicy::always};
    platform::ReadOnlyField<std::int64_t, ChatStore> chunkCounter{0};

    // Why the conversations are not on disk: set by a save that wrote nothing, cleared by
    // the next one that writes. The chat shows it until then, so nothing is lost unsaid.
    enum class SaveProblem { diskFull, folderNotWritable, other };
    platform::ReadOnlyField<std::optional<SaveProblem>, ChatStore> saveProblem;
    // The conversation file that could not be read, where it was moved aside: the chat
    // names it once, until the user dismisses the notice.
    platform::Field<std::optional<std::string>> setAsideFile;

    // ---- Lists (computed on every read; the pointers live until the list changes) ----

    // Conversations with at least one message, newest update first (ties keep list order).
    std::vector<const Conversation*> orderedConversations() const;
    // The pinned ones among them, in the same order.
    std::vector<const Conversation*> pinnedConversations() const;
    // The conversation named by activeConversationID, if there is one.
    const Conversation* activeConversation() const;

    // ---- Conversation management ----

    void selectConversation(const UUID& id);
    // Back to the home screen; the next send creates the conversation.
    void newConversation();
    void deleteConversation(const UUID& id);
    // Stops a running reply, empties the list, leaves no conversation active and removes
    // the file (a failure, such as no file yet, is ignored). Nothing is saved afterwards.
    void deleteAllConversations();
    void renameConversation(const UUID& id, std::string_view title);
    void togglePin(const UUID& id);

    // Fetches the service's models into the settings' discovered models; failures
    // land in modelRefreshError. Never throws a failure.
    platform::Task<void> refreshModels();

    // ---- Turns ----

    void send(std::string_view text, std::vector<ImageAttachment> images);
    // Ends the running reply: what arrived stays, an empty reply disappears; saves.
    void stopStreaming();
    // Asks again from that assistant message on (it and everything after it go).
    void retry(const UUID& messageID);

    // ---- File ----

    // Reads the conversation file into `conversations` (an unusable file gives none), once
    // the saves asked for before are on disk.
    void load();
    // Writes the conversations as they are now to the file, on the save thread: the call
    // takes a copy of the list and returns. Afterwards, on the main thread, a failure sets
    // saveProblem and a success clears it. Saves are written in the order asked for; one
    // asked for while another waits to start replaces it. The shell also calls it whenever
    // the app leaves the foreground. The store's destructor waits for the saves.
    void save();
    // Blocks until every save asked for is on disk (or has failed) and its outcome is in
    // saveProblem and setAsideFile.
    void waitForSaves();

    // The notices of the conversation file, in the interface language.
    static std::string saveProblemText(SaveProblem problem, const std::filesystem::path& folder, ResolvedLanguage language);
    static std::string setAsideText(const std::string& file, ResolvedLanguage language);

    static std::string makeTitle(std::string_view text, bool hasImages, ResolvedLanguage language) {
        return makeConversationTitle(text, hasImages, language);
    }

    // The messages sent for a turn, oldest first: newest first until 40 messages or
    // 60,000 characters (an image counting 6,000), skipping the reply being filled,
    // failed replies and blank messages.
    static std::vector<ChatMessage> contextWindow(const Conversation& conversation, const UUID& excluding,
                                                  std::int64_t maxMessages, std::int64_t maxCharacters);
    static constexpr std::int64_t imageCost = 6000;
    static constexpr std::int64_t piecesPerScroll = 5;

private:
    void ensureActiveConversation(std::string_view text, bool hasImages);
    // Marks the empty reply as the one streaming, saves and starts the stream.
    void beginResponse(const UUID& conversationID, const UUID& messageID);
    void startStream(const UUID& conversationID, const UUID& messageID);
    static platform::Task<void> runStream(ChatStore* self, ChatStream stream, UUID conversationID, UUID messageID);
    void appendChunk(const std::string& piece, const UUID& conversationID, const UUID& messageID);
    void streamEnded(const UUID& conversationID, const UUID& messageID, bool receivedText);
    void streamFailed(std::exception_ptr error, const UUID& conversationID, const UUID& messageID);
    void streamCancelled(const UUID& conversationID, const UUID& messageID);
    void finishStreaming();

    bool names(const UUID& conversationID, const UUID& messageID) const;
    Conversation* findConversation(const UUID& id);
    // The message and its conversation, both null when either is gone.
    struct MessageRef {
        Conversation* conversation = nullptr;
        ChatMessage* message = nullptr;
    };
    MessageRef findMessage(const UUID& conversationID, const UUID& messageID);
    // Asks the conversation view to scroll to the newest message.
    void bumpScroll();
    ResolvedLanguage language() const;
    // The failure text in the interface language; nothing for a cancelled transfer.
    std::optional<std::string> failureText(std::exception_ptr error) const;
    // The API key the running stream was started with, masked in its failure texts.
    std::string streamKey_;
    // Encodes and writes the saves; `store` is its own while a save runs. Last, so that
    // it is gone (its saves done) before anything a save uses.
    platform::SerialWorker saves_;
};

}  // namespace talvo
