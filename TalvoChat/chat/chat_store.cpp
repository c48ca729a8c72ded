/*
 * Keeps the conversations, runs one streamed reply at a time and has the list written to its file.
 * send() and retry() put an empty reply in the list and pass it to beginResponse(); startStream()
 * then sends the recent messages, and runStream() feeds the pieces to appendChunk() until
 * streamEnded(), streamFailed() or streamCancelled() settles the turn. currentResponse names the
 * reply in progress, and those three do nothing once it names another or none. save() copies the
 * list for the save thread, whose outcome comes back as saveProblem and setAsideFile.
 */
#include "TalvoChat/chat/chat_store.h"

#include "TalvoChat/chat/chat_text.h"
#include "TalvoChat/chat/talvo_api_error.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/device_auth_error.h"
#include "platform/async/clock.h"
#include "platform/async/settle.h"
#include "platform/net/http.h"
#include "platform/ui/bidi.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace talvo {

namespace tp = talvo::platform;

namespace {

// Dates follow the app's clock, so tests can hold time still.
Date now() { return Date::fromTimePoint(tp::currentClock().wallTime()); }

// Gives pointers into the caller's vector, good until that vector is next changed. Conversations
// without messages are left out; the test reads a held list's count, so sorting builds no
// messages. Equal dates keep the order of the vector, where new conversations stand first.
std::vector<const Conversation*> sortedByUpdate(const std::vector<Conversation>& all, bool pinnedOnly) {
    std::vector<const Conversation*> list;
    for (const Conversation& conversation : all)
        if (!conversation.messages.empty() && (!pinnedOnly || conversation.isPinned)) list.push_back(&conversation);
    std::stable_sort(list.begin(), list.end(),
                     [](const Conversation* a, const Conversation* b) { return a->updatedAt > b->updatedAt; });
    return list;
}

// The ID is fresh on each call, which is what lets a retried reply be told from the one it
// replaces.
ChatMessage newMessage(ChatMessage::Role role, std::string text, std::vector<ImageAttachment> images,
                       const std::string& modelID) {
    ChatMessage message;
    message.id = UUID::random();
    message.role = role;
    message.text = std::move(text);
    message.images = std::move(images);
    message.createdAt = now();
    message.modelID = modelID;
    return message;
}

// A service may echo the credential in its error message; it must not be shown or
// written into the conversation file.
std::string withoutKey(std::string text, std::string_view key) {
    constexpr std::string_view mask = "•••";
    // An empty key would be found at every position, and the loop would go on inserting masks
    // without end.
    if (key.empty()) return text;
    // The search goes on behind the mask just written, which is 9 bytes in UTF-8. With the key
    // "k1", the text "bad k1, k1" has a hit at 4, the search resumes at 13 and finds the second at
    // 15.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size()))
        text.replace(at, key.size(), mask);
    return text;
}

}  // namespace

ChatStore::ChatStore(AppSettings& settings) : ChatStore(settings, std::make_unique<TalvoAPI>(), ConversationStore()) {}

ChatStore::ChatStore(AppSettings& settings, std::unique_ptr<TalvoAPI> api, ConversationStore store)
    : settings(settings), api(std::move(api)), store(std::move(store)) {
    load();
}

ChatStore::~ChatStore() {
    // Destroying the waiting task frees its frame at once, before anything it points
    // at goes, and runs none of its handlers.
    std::shared_ptr<tp::Task<void>> task = streamTask.peek();
    // The local pointer keeps the task alive while streamTask is being set, so the frame is
    // destroyed by the reset that follows and not in the middle of the assignment.
    streamTask = nullptr;
    task.reset();
}

// ---- Lists ----

std::vector<const Conversation*> ChatStore::orderedConversations() const {
    return sortedByUpdate(conversations.get(), false);
}

std::vector<const Conversation*> ChatStore::pinnedConversations() const {
    return sortedByUpdate(conversations.get(), true);
}

const Conversation* ChatStore::activeConversation() const {
    const auto& id = activeConversationID.get();
    if (!id) return nullptr;
    for (const Conversation& conversation : conversations.get())
        if (conversation.id == *id) return &conversation;
    return nullptr;
}

// Null when the ID is unknown. The pointer leads into the live vector, so inserting or erasing a
// conversation ends it.
Conversation* ChatStore::findConversation(const UUID& id) {
    // peek: the caller changes the list through mutate(), which notifies.
    auto& all = const_cast<std::vector<Conversation>&>(conversations.peek());
    for (Conversation& conversation : all)
        if (conversation.id == id) return &conversation;
    return nullptr;
}

// Both pointers are set or both are null, so callers test the message alone. Walking the messages
// builds a list still held in its stored form. The message pointer ends as soon as that
// conversation's list grows or shrinks.
ChatStore::MessageRef ChatStore::findMessage(const UUID& conversationID, const UUID& messageID) {
    Conversation* conversation = findConversation(conversationID);
    if (!conversation) return {};
    for (ChatMessage& message : conversation->messages)
        if (message.id == messageID) return {conversation, &message};
    return {};
}

// Counts up so that each request to scroll is a new value, even straight after another.
void ChatStore::bumpScroll() { scrollRevision = scrollRevision.peek() + 1; }

ResolvedLanguage ChatStore::language() const { return resolved(settings.language.peek()); }

// ---- Conversation management ----

void ChatStore::selectConversation(const UUID& id) {
    // Choosing the chat already open just closes the sidebar: a running reply goes on and the
    // draft stays.
    if (activeConversationID.peek() == id) {
        showSidebar = false;
        return;
    }
    // Ends the turn of the chat being left, which drops a reply still blank, keeps one with text,
    // and saves.
    stopStreaming();
    activeConversationID = id;
    draft = std::string();
    lastError = std::nullopt;
    showSidebar = false;
    bumpScroll();
}

// Adds nothing to the list. The conversation comes into being in ensureActiveConversation() with
// the first message sent, so leaving the blank screen again leaves no empty chat behind.
void ChatStore::newConversation() {
    stopStreaming();
    activeConversationID = std::nullopt;
    draft = std::string();
    lastError = std::nullopt;
    showSidebar = false;
    bumpScroll();
}

void ChatStore::deleteConversation(const UUID& id) {
    if (activeConversationID.peek() == id) {
        // Stopped while the conversation is still in the list, because stopStreaming() looks up
        // the reply there to tidy it.
        stopStreaming();
        activeConversationID = std::nullopt;
    }
    const auto& all = conversations.peek();
    // An unknown ID skips mutate(), so nobody is notified of a list that stayed the same.
    if (std::any_of(all.begin(), all.end(), [&](const Conversation& c) { return c.id == id; })) {
        conversations.mutate([&](std::vector<Conversation>& list) {
            std::erase_if(list, [&](const Conversation& c) { return c.id == id; });
        });
    }
    save();
}

void ChatStore::deleteAllConversations() {
    // This can queue a save of its own, so it has to come before the wait below; otherwise that
    // save could write the file again after it was deleted.
    stopStreaming();
    conversations = std::vector<Conversation>{};
    activeConversationID = std::nullopt;
    waitForSaves();  // a save still writing would bring the file back
    try {
        store.deleteFile();
    } catch (const std::exception&) {
        // No file yet, or the file system refused: the list in memory is empty all the same.
    }
}

void ChatStore::renameConversation(const UUID& id, std::string_view title) {
    const std::string_view clean = chat_text::trimmed(title);
    // A blank title or an unknown ID changes nothing, and the old title stays.
    if (clean.empty() || !findConversation(id)) return;
    conversations.mutate([&](std::vector<Conversation>&) {
        Conversation* conversation = findConversation(id);
        conversation->title = std::string(clean);
        // Renaming counts as activity and moves the chat up in the ordered lists; togglePin()
        // leaves the date alone, so a pinned chat keeps its place by date.
        conversation->updatedAt = now();
    });
    save();
}

void ChatStore::togglePin(const UUID& id) {
    if (!findConversation(id)) return;
    conversations.mutate([&](std::vector<Conversation>&) {
        Conversation* conversation = findConversation(id);
        conversation->isPinned = !conversation->isPinned;
    });
    save();
}

tp::Task<void> ChatStore::refreshModels() {
    // Both early returns leave the earlier error and the model list as they are. A second call
    // during a refresh ends at once; it does not wait for the first to finish.
    if (!settings.canChat()) co_return;
    if (isRefreshingModels.peek()) co_return;
    isRefreshingModels = true;
    modelRefreshError = std::nullopt;
    // Also when the caller cancels or drops the task: the next refresh must be able
    // to start.
    struct EndsRefreshing {
        ChatStore* store;
        ~EndsRefreshing() { store->isRefreshingModels = false; }
    } endsRefreshing{this};
    // One copy serves the whole refresh: the key masked in an error is the one this request was
    // made with, even if the settings change during the wait.
    const ChatConfiguration configuration = settings.chatConfiguration();
    // settle() turns a failure into a value to look at. A cancelled refresh has no failure text,
    // so modelRefreshError stays cleared as set above.
    const auto models = co_await tp::settle(api->models(configuration));
    if (models) settings.updateDiscoveredModels(*models);
    else if (auto failure = failureText(models.failure))
        modelRefreshError = withoutKey(std::move(*failure), trimmed(configuration.apiKey));
}

// ---- File ----

void ChatStore::load() {
    waitForSaves();  // the file is the store's own again
    conversations = store.load();
    if (auto aside = store.takeSetAsideFile()) setAsideFile = aside->string();
}

namespace {

ChatStore::SaveProblem problemOf(const std::error_code& why) {
    // std::errc has no name for an exceeded disk quota, so EDQUOT is compared by number. To the
    // user it comes to the same as a full disk: space must be freed.
    if (why == std::errc::no_space_on_device || why.value() == EDQUOT) return ChatStore::SaveProblem::diskFull;
    if (why == std::errc::read_only_file_system || why == std::errc::permission_denied ||
        why == std::errc::operation_not_permitted)
        return ChatStore::SaveProblem::folderNotWritable;
    return ChatStore::SaveProblem::other;
}

}  // namespace

void ChatStore::save() {
    // Copies of lists still held in the file's form share its bytes; the save thread builds
    // them in this copy, never in the list on screen.
    auto snapshot = std::make_shared<const std::vector<Conversation>>(conversations.peek());
    // The job works on the snapshot and the file store, and does not touch the observed fields
    // itself. What it found out travels in the function it returns, which sets setAsideFile and
    // saveProblem.
    saves_.replaceWaiting([this, snapshot = std::move(snapshot)]() mutable -> std::function<void()> {
        bool saved = false;
        std::error_code why;
        try {
            saved = store.save(*snapshot);
            if (!saved) why = store.saveError();
        } catch (const std::exception&) {
            // An exception brings no error code of its own here; io_error makes problemOf() answer
            // with the general case.
            why = std::make_error_code(std::errc::io_error);
        }
        // A file set aside only now, when the load could not move it, is named as well.
        std::optional<std::filesystem::path> aside = store.takeSetAsideFile();
        // Lets go of the copied conversations now, so they are not kept in memory until the
        // returned function has run.
        snapshot.reset();
        return [this, saved, why, aside = std::move(aside)] {
            if (aside) setAsideFile = aside->string();
            // A later save that succeeds takes the notice of an earlier failure away.
            if (saved) saveProblem = std::nullopt;
            else saveProblem = problemOf(why);
        };
    });
}

void ChatStore::waitForSaves() { saves_.waitUntilIdle(); }

// The folder appears just in the text for a folder that can't be written. leftToRightRun() keeps
// the path in its own direction inside the Arabic sentence.
std::string ChatStore::saveProblemText(SaveProblem problem, const std::filesystem::path& folder, ResolvedLanguage lang) {
    switch (problem) {
        case SaveProblem::diskFull:
            return tr(lang, "Your chats couldn't be saved: the disk is full. They stay here while the app is open; free some space and they're saved with the next change.",
                      "تعذّر حفظ محادثاتك: القرص ممتلئ. تبقى هنا ما دام التطبيق مفتوحًا؛ أفرغ بعض المساحة وستُحفظ مع التغيير التالي.");
        case SaveProblem::folderNotWritable:
            return tr(lang, "Your chats couldn't be saved: the folder " + ui::leftToRightRun(folder.string()) +
                                " can't be written. They stay here while the app is open.",
                      "تعذّر حفظ محادثاتك: لا يمكن الكتابة في المجلد " + ui::leftToRightRun(folder.string()) +
                          ". تبقى هنا ما دام التطبيق مفتوحًا.");
        case SaveProblem::other: break;
    }
    return tr(lang, "Your chats couldn't be saved. They stay here while the app is open, and saving is tried again with the next change.",
              "تعذّر حفظ محادثاتك. تبقى هنا ما دام التطبيق مفتوحًا، وسيُعاد الحفظ مع التغيير التالي.");
}

std::string ChatStore::setAsideText(const std::string& file, ResolvedLanguage lang) {
    return tr(lang, "Your saved chats couldn't be read, so the file was kept aside as " + ui::leftToRightRun(file) +
                        ". New chats are saved in a fresh file.",
              "تعذّرت قراءة محادثاتك المحفوظة، فاحتُفظ بالملف جانبًا باسم " + ui::leftToRightRun(file) +
                  ". تُحفظ المحادثات الجديدة في ملف جديد.");
}

// ---- Turns ----

void ChatStore::send(std::string_view rawText, std::vector<ImageAttachment> images) {
    const std::string text(chat_text::trimmed(rawText));
    if (isStreaming.peek()) return;
    // Pictures without text are a full message; white space alone is not.
    if (text.empty() && images.empty()) return;
    const ResolvedLanguage lang = language();
    // The draft is cleared only further down, so what the user typed is still there after linking
    // the device.
    if (!settings.canChat()) {
        lastError = tr(lang, "Link your device to your Talvo account to start chatting.",
                       "اربط جهازك بحساب تالفو لتبدأ المحادثة.");
        authRequested = true;
        return;
    }
    // Noted before the pictures are moved into the message, since images can no longer be asked
    // afterwards.
    const bool hasImages = !images.empty();
    ensureActiveConversation(text, hasImages);
    // The ID is set and its conversation exists, because ensureActiveConversation() has just seen
    // to both.
    const UUID conversationID = *activeConversationID.peek();
    const std::string modelID = settings.modelID.peek();
    ChatMessage user = newMessage(ChatMessage::Role::user, text, std::move(images), modelID);
    ChatMessage placeholder = newMessage(ChatMessage::Role::assistant, {}, {}, modelID);
    const UUID placeholderID = placeholder.id;
    // Question and empty reply go in with one change, so no observer sees the one without the
    // other. The title is made here for a conversation that was there already but had no messages.
    conversations.mutate([&](std::vector<Conversation>&) {
        Conversation* conversation = findConversation(conversationID);
        if (conversation->messages.empty()) conversation->title = makeTitle(text, hasImages, lang);
        conversation->messages.push_back(std::move(user));
        conversation->messages.push_back(std::move(placeholder));
        conversation->modelID = modelID;
        conversation->updatedAt = now();
    });
    draft = std::string();
    beginResponse(conversationID, placeholderID);
}

// The turn must be fully set up before startStream(): its task runs at once, and its handlers
// check currentResponse through names(). A turn that is refused straight away would otherwise not
// be recognised and stay open. Saving first puts the question in line for the file before any
// reply arrives.
void ChatStore::beginResponse(const UUID& conversationID, const UUID& messageID) {
    lastError = std::nullopt;
    isStreaming = true;
    currentResponse = Response{conversationID, messageID};
    chunkCounter = 0;
    bumpScroll();
    save();
    startStream(conversationID, messageID);
}

void ChatStore::ensureActiveConversation(std::string_view text, bool hasImages) {
    // An active ID whose conversation is gone counts as none, and a new conversation takes its
    // place.
    if (const auto& id = activeConversationID.peek(); id && findConversation(*id)) return;
    Conversation conversation;
    conversation.id = UUID::random();
    conversation.title = makeTitle(text, hasImages, language());
    conversation.createdAt = now();
    conversation.updatedAt = conversation.createdAt;
    conversation.modelID = settings.modelID.peek();
    const UUID id = conversation.id;
    // Inserting at the front shifts the others, so pointers from findConversation() taken before
    // this are no longer good.
    conversations.mutate([&](std::vector<Conversation>& list) { list.insert(list.begin(), std::move(conversation)); });
    activeConversationID = id;
}

// Picks what the model gets to see, from the newest message backwards, and turns it into oldest
// first at the end. Failed replies are passed over even when they hold some text, and so are blank
// messages. An empty result is possible, when the newest message alone is over the limit.
std::vector<ChatMessage> ChatStore::contextWindow(const Conversation& conversation, const UUID& excluding,
                                                  std::int64_t maxMessages, std::int64_t maxCharacters) {
    std::vector<ChatMessage> taken;
    std::int64_t total = 0;
    for (auto it = conversation.messages.rbegin(); it != conversation.messages.rend(); ++it) {
        const ChatMessage& message = *it;
        if (message.id == excluding || message.error) continue;
        const std::string_view text = chat_text::trimmed(message.text);
        if (text.empty() && message.images.empty()) continue;
        const std::int64_t cost = static_cast<std::int64_t>(chat_text::characterCount(text)) +
                                  imageCost * static_cast<std::int64_t>(message.images.size());
        if (static_cast<std::int64_t>(taken.size()) >= maxMessages) break;
        // Stops at the first message that does not fit, so no older one is sent across a gap. With
        // a limit of 100 and costs of 40, 50, 30 and 5 from the newest back, two are taken (90);
        // the 30 ends it, though the 5 would still fit.
        if (total + cost > maxCharacters) break;
        total += cost;
        taken.push_back(message);
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

void ChatStore::startStream(const UUID& conversationID, const UUID& messageID) {
    Conversation* conversation = findConversation(conversationID);
    if (!conversation) return;
    const ChatConfiguration configuration = settings.chatConfiguration();
    std::vector<ChatMessage> window = contextWindow(*conversation, messageID, configuration.maxContextMessages,
                                                    configuration.maxContextCharacters);
    // Kept for streamFailed(), which must mask the key this request was sent with, whatever the
    // settings hold by then.
    streamKey_ = trimmed(configuration.apiKey);
    ChatStream stream = api->streamChat(std::move(window), configuration);
    // The task starts at once and may settle the turn before it first waits (a
    // request refused before sending); a finished task is not kept.
    auto task = std::make_shared<tp::Task<void>>(runStream(this, std::move(stream), conversationID, messageID));
    // names() turns false once a handler has settled the turn, and storing the task then would
    // leave a dead one in streamTask.
    if (!task->done() && names(conversationID, messageID)) streamTask = std::move(task);
}

// The store owns this task (streamTask) and destroys it before itself, which frees
// the frame at once, so `self` is valid whenever the body runs.
tp::Task<void> ChatStore::runStream(ChatStore* self, ChatStream stream, UUID conversationID, UUID messageID) {
    // The stream and the IDs are taken by value: the coroutine goes on after startStream() has
    // returned, when references to its arguments may be gone.
    bool receivedText = false;
    try {
        while (true) {
            // No value means the stream has ended; failures arrive as exceptions.
            std::optional<std::string> piece = co_await stream.next();
            if (!piece || tp::isCurrentTaskCancelled()) break;  // a piece after a cancel is dropped
            self->appendChunk(*piece, conversationID, messageID);
            receivedText = true;
        }
    } catch (const tp::Cancelled&) {
        // Caught ahead of the general handler, so a stop is not shown as a failure.
        self->streamCancelled(conversationID, messageID);
        co_return;
    } catch (...) {
        self->streamFailed(std::current_exception(), conversationID, messageID);
        co_return;
    }
    // The loop is left both at the end and on a cancel, so the two are told apart here. Without
    // this a stopped turn with no text would be marked as an empty answer.
    if (tp::isCurrentTaskCancelled()) self->streamCancelled(conversationID, messageID);
    else self->streamEnded(conversationID, messageID, receivedText);
}

bool ChatStore::names(const UUID& conversationID, const UUID& messageID) const {
    const auto& response = currentResponse.peek();
    return response && response->conversationID == conversationID && response->messageID == messageID;
}

// Finds the reply by ID for each piece, since the list may have changed between two of them; a
// piece for a reply that is gone is dropped. Nothing is saved here: the file is written when the
// turn starts and when it ends.
void ChatStore::appendChunk(const std::string& piece, const UUID& conversationID, const UUID& messageID) {
    const auto [conversation, message] = findMessage(conversationID, messageID);
    if (!message) return;
    conversations.mutate([&](std::vector<Conversation>&) {
        message->text += piece;
        message->error.reset();
        conversation->updatedAt = now();
    });
    chunkCounter = chunkCounter.peek() + 1;
    // Scrolling follows once per piecesPerScroll pieces, counted from zero in each turn, so that a
    // fast stream does not move the view with every piece.
    if (chunkCounter.peek() % piecesPerScroll == 0) bumpScroll();
}

void ChatStore::streamEnded(const UUID& conversationID, const UUID& messageID, bool receivedText) {
    if (!names(conversationID, messageID)) return;
    const auto [conversation, message] = findMessage(conversationID, messageID);
    if (!message) {
        finishStreaming();
        return;
    }
    const ResolvedLanguage lang = language();
    conversations.mutate([&](std::vector<Conversation>&) {
        if (!receivedText || message->text.empty())
            message->error = tr(lang, "Talvo returned no text. Try again.", "لم يصل أي نص من تالفو. جرّب إعادة المحاولة.");
        conversation->updatedAt = now();
    });
    bumpScroll();
    save();
    finishStreaming();
}

// Gives no text for a cancellation, whether it shows as a cancelled task or a cancelled HTTP
// transfer, and callers take that as "not a failure". The handler for std::exception stands after
// the specific ones, as it would otherwise catch those derived from it.
std::optional<std::string> ChatStore::failureText(std::exception_ptr error) const {
    if (tp::isCancellation(error)) return std::nullopt;
    const ResolvedLanguage lang = language();
    try {
        std::rethrow_exception(error);
    } catch (const TalvoAPIError& e) {
        return e.message(lang);
    } catch (const tp::HttpError& e) {
        if (e.kind() == tp::HttpErrorKind::cancelled) return std::nullopt;
        return tr(lang, "Couldn't reach Talvo. Check your connection and retry.",
                  "تعذّر الاتصال بتالفو. تحقق من الشبكة ثم أعد المحاولة.");
    } catch (const DeviceAuthError& e) {
        return e.message(lang);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
    }
    return tr(lang, "Couldn't reach Talvo. Check your connection and retry.",
              "تعذّر الاتصال بتالفو. تحقق من الشبكة ثم أعد المحاولة.");
}

void ChatStore::streamFailed(std::exception_ptr error, const UUID& conversationID, const UUID& messageID) {
    if (!names(conversationID, messageID)) return;
    std::optional<std::string> text = failureText(error);
    if (!text) {
        finishStreaming();  // a cancelled transfer is a stop, not a failure
        return;
    }
    const auto [conversation, message] = findMessage(conversationID, messageID);
    if (!message) {
        finishStreaming();
        return;
    }
    // Masked once, before the text goes to its two places: the message, which is saved, and
    // lastError. Text received before the failure stays in the reply next to the error.
    const std::string shown = withoutKey(std::move(*text), streamKey_);
    conversations.mutate([&](std::vector<Conversation>&) {
        message->error = shown;
        conversation->updatedAt = now();
    });
    lastError = shown;
    bumpScroll();
    save();
    finishStreaming();
}

// Reached with a matching turn when the cancel did not come from stopStreaming(), which clears
// currentResponse first. The text received so far is kept.
void ChatStore::streamCancelled(const UUID& conversationID, const UUID& messageID) {
    if (!names(conversationID, messageID)) return;
    finishStreaming();
    save();
}

// The common end of the three handlers. It cancels nothing; a task still waiting is ended by
// stopStreaming().
void ChatStore::finishStreaming() {
    isStreaming = false;
    streamTask = nullptr;  // from inside the task itself: it finishes, then frees itself
    currentResponse = std::nullopt;
}

void ChatStore::stopStreaming() {
    if (!isStreaming.peek()) return;
    // This copy holds the task after streamTask is emptied, so it can still be cancelled below.
    std::shared_ptr<tp::Task<void>> task = streamTask.peek();
    streamTask = nullptr;
    isStreaming = false;
    // Cleared before the task hears of the cancel, so none of its handlers touches
    // this turn any more, whichever way the cancellation reaches it.
    const std::optional<Response> response = currentResponse.peek();
    currentResponse = std::nullopt;
    if (task) {
        task->cancel();
        task.reset();
    }
    if (response) {
        if (const auto [conversation, message] = findMessage(response->conversationID, response->messageID); message) {
            conversations.mutate([&](std::vector<Conversation>&) {
                // A reply without visible text is taken out; one with text stays as it is. The
                // index is the distance from the first message: a reply in third place gives 2.
                // After the erase the message pointer no longer leads to the reply, so only the
                // conversation is used.
                if (chat_text::trimmed(message->text).empty())
                    conversation->messages.erase(conversation->messages.begin() + (message - conversation->messages.data()));
                conversation->updatedAt = now();
            });
        }
    }
    bumpScroll();
    save();
}

void ChatStore::retry(const UUID& messageID) {
    if (isStreaming.peek()) return;
    Conversation* found = nullptr;
    std::size_t index = 0;
    // The reply may be in any conversation, not just the active one. Reading messages by index
    // builds the held lists that are passed on the way.
    for (Conversation& conversation : const_cast<std::vector<Conversation>&>(conversations.peek())) {
        for (std::size_t i = 0; i < conversation.messages.size(); ++i) {
            const ChatMessage& m = conversation.messages[i];
            if (m.id == messageID && m.role == ChatMessage::Role::assistant) {
                found = &conversation;
                index = i;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return;
    // Checked before the list is touched, so the old reply survives when the device must be linked
    // first.
    if (!settings.canChat()) {
        authRequested = true;
        return;
    }
    const UUID conversationID = found->id;
    activeConversationID = conversationID;
    // The new reply uses the model chosen now, not the one that wrote the old reply.
    ChatMessage placeholder = newMessage(ChatMessage::Role::assistant, {}, {}, settings.modelID.peek());
    const UUID placeholderID = placeholder.id;
    conversations.mutate([&](std::vector<Conversation>&) {
        Conversation* conversation = findConversation(conversationID);
        // Everything from the retried reply to the end goes. In question, reply, question, reply,
        // retrying the first reply (index 1) leaves the first question and the new placeholder;
        // the later turn is dropped with it.
        conversation->messages.erase(conversation->messages.begin() + static_cast<std::ptrdiff_t>(index),
                                     conversation->messages.end());
        conversation->messages.push_back(std::move(placeholder));
        conversation->updatedAt = now();
    });
    beginResponse(conversationID, placeholderID);
}

}  // namespace talvo
