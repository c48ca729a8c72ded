/*
 * Keeps the state of the studio chat and runs the requests that change it: loading and editing
 * threads, streaming a turn, and polling a build that goes on at the server. A turn starts in
 * send, which adds a placeholder bubble; runTurn reads the stream, handleEvent grows that bubble,
 * and finishTurn, cancelTurn or failTurn settles it. A finished turn reloads the thread, and a
 * reload that finds a running build starts the polling loop, whose end reloads once more. Late
 * steps are kept out by two marks, turnAssistantID_ for the turn and followGeneration_ for the
 * loop, so a stop changes the mark before it cancels the task.
 */
#include "TalvoChat/studio/studio_store.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/foundation/image_downscaler.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/studio_records.h"
#include "TalvoChat/model/stream_delta.h"
#include "TalvoChat/model/uuid.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_activity.h"
#include "platform/async/settle.h"

#include <algorithm>
#include <utility>

namespace talvo {

namespace tp = talvo::platform;
using tp::Task;

namespace {

// Shown as it is in both interface languages.
constexpr const char* newChatTitle = "محادثة جديدة";
constexpr const char* signInRefusal = "سجّل الدخول لاستخدام الاستوديو.";
constexpr const char* noTextFailure = "لم يصل نص من الاستوديو.";

// Either sign is enough, the 409 status or the code. A failure that carries no service error gives
// false, and failTurn then treats it as an ordinary failure instead of giving the input back.
bool refusedWhileBuilding(const std::exception_ptr& failure) {
    const auto error = serviceErrorOf(failure);
    return error && (error->status == 409 || error->code == "run_in_progress");
}

// Null stands both for a missing key and for a value that is not a string. The pointer looks into
// the object, so it must not outlive it.
const std::string* stringMember(const JSONValue::Object& object, std::string_view key) {
    const auto at = object.find(key);
    return at == object.end() ? nullptr : at->second.string();
}

// The project member of the open thread: a non-empty string under key, else nothing.
std::optional<std::string> projectMember(const std::optional<StudioThread>& thread, std::string_view key) {
    if (!thread || !thread->project) return std::nullopt;
    const JSONValue* value = thread->project->member(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    return *value->string();
}

// A queued build counts here as going on, while applyThread starts following for "running" alone.
// A missing task or status gives false.
bool buildGoesOn(const std::optional<StudioTaskInfo>& task) {
    return task && (task->status == "running" || task->status == "queued");
}

std::vector<StudioChatMessage> chatMessages(const std::optional<std::vector<StudioMessage>>& messages) {
    std::vector<StudioChatMessage> out;
    if (!messages) return out;
    out.reserve(messages->size());
    for (const StudioMessage& m : *messages) out.push_back(StudioChatMessage::from(m));
    return out;
}

}  // namespace

// Stored messages come in as done. The reasoning gathered while a turn streamed is not part of
// this conversion, so a reload that replaces the list does not bring it along.
StudioChatMessage StudioChatMessage::from(const StudioMessage& message) {
    StudioChatMessage m;
    m.id = message.id;
    m.role = message.role;
    m.content = message.content;
    m.images = message.images.value_or(std::vector<StudioImageRef>{});
    m.member = message.member;
    m.createdAt = message.createdAt;
    m.status = Status::done();
    return m;
}

StudioStore::StudioStore(AccountStore& account, std::string selectedModelID)
    : StudioStore(account, TalvoAppAPI::shared(), std::move(selectedModelID)) {}

StudioStore::StudioStore(AccountStore& account, TalvoAppAPI& api, std::string selectedModelID)
    : account(account), selectedModelID(std::move(selectedModelID)), api_(api) {}

StudioStore::~StudioStore() {
    // Destroying a waiting task frees its frame at once, before anything it points at goes.
    *alive_ = false;
    // The locals hold the tasks while the fields are emptied, so the frames are freed by the
    // resets below and not in the middle of a field's assignment.
    std::shared_ptr<Task<void>> turn = streamTask.peek();
    std::shared_ptr<Task<void>> follow = followTask.peek();
    streamTask = nullptr;
    followTask = nullptr;
    turn.reset();
    follow.reset();
    followUps_.clear();
}

// ---- shared rules

void StudioStore::clearSessionIfSignedIn() {
    // Several requests can come back with 401 one after another; the token test keeps a later one
    // from clearing a session that is already gone.
    if (account.token.peek()) account.clearSession();
}

std::optional<std::size_t> StudioStore::messageIndex(const std::string& id) const {
    // Turn bubbles are the newest messages: look from the end.
    const auto& list = messages.peek();
    // The index is unsigned, so it is tested before it is lowered: a list of 3 is looked at as 2,
    // 1, 0 and the loop then stops without passing below zero.
    for (std::size_t i = list.size(); i-- > 0;)
        if (list[i].id == id) return i;
    return std::nullopt;
}

// ---- computed members

std::optional<std::string> StudioStore::currentProjectID() const { return projectMember(currentThread.peek(), "id"); }

std::optional<std::string> StudioStore::currentProjectTitle() const {
    return projectMember(currentThread.peek(), "title");
}

// The fallback covers a missing thread or a missing title; an empty title is returned as it is.
std::string StudioStore::currentThreadTitle() const {
    const auto& thread = currentThread.peek();
    if (!thread || !thread->title) return newChatTitle;
    return *thread->title;
}

// One image is enough without text, while a draft of blanks without images is not. send makes its
// own checks, because it is also reached through sendText and regenerate.
bool StudioStore::canSend() const {
    if (!account.token.peek() || isSending.peek() || isFollowingRun.peek()) return false;
    return !trimmed(draft.peek()).empty() || !attachments.peek().empty();
}

std::optional<StudioTaskInfo> StudioStore::taskInfo(const StudioThread& thread) {
    return StudioTaskInfo::from(thread.task);
}

// ---- attachments

void StudioStore::addAttachment(const std::vector<std::uint8_t>& data, const std::string& name) {
    // The count is checked before the data is looked at.
    if (attachments.peek().size() >= maxAttachments) {
        error = std::string("يمكن إرفاق ثلاث صور كحد أقصى.");
        return;
    }
    const auto jpeg = downscaledJPEG(data, 1400, 0.72);
    // Data that gives no JPEG is dropped without an error text.
    if (!jpeg) return;
    // The limit applies to the JPEG bytes before base64, which makes the text about a third
    // longer: 300 bytes become 400 characters.
    if (jpeg->data.size() > maxJPEGBytes) {
        error = std::string("الصورة كبيرة جدًا.");
        return;
    }
    StudioImageRef image;
    image.name = name;
    image.url = "data:image/jpeg;base64," + base64::encode(jpeg->data);
    attachments.mutate([&](std::vector<StudioImageRef>& list) { list.push_back(std::move(image)); });
}

// The data URL is the key of an attachment, so two waiting images with identical bytes are removed
// together. The search comes first so that an unknown url leaves the field untouched.
void StudioStore::removeAttachment(const std::string& url) {
    const auto& list = attachments.peek();
    if (std::none_of(list.begin(), list.end(), [&](const StudioImageRef& r) { return r.url == url; })) return;
    attachments.mutate([&](std::vector<StudioImageRef>& images) {
        std::erase_if(images, [&](const StudioImageRef& r) { return r.url == url; });
    });
}

// ---- threads

Task<void> StudioStore::loadThreads() {
    if (!account.token.peek()) co_return;
    isLoadingThreads = true;
    threadsError = std::nullopt;
    // settle hands a failure back as a value instead of throwing it, so the loading flag is
    // cleared below after a failed request as well.
    auto answer = co_await tp::settle(api_.listStudioThreads(trimmed(search.peek())));
    if (answer) {
        threads = answer->threads.value_or(std::vector<StudioThreadSummary>{});
    } else if (statusOf(answer.failure) == 401) {
        clearSessionIfSignedIn();
    } else if (isNotFound(answer.failure)) {
        // A not-found answer shows no error text and leaves the list as it was.
        threadsError = std::nullopt;
    } else {
        showFailure(threadsError, answer.failure);
    }
    isLoadingThreads = false;
}

Task<void> StudioStore::selectThread(StudioThreadSummary summary) {
    // Choosing the open thread again must not cut off its running turn, hence the early return.
    // With an empty message list the thread is loaded again.
    if (currentThreadID.peek() == summary.id && !messages.peek().empty()) co_return;
    // This must come before the fields change: it settles the bubble of the old thread and ends
    // its following, whose late steps would otherwise write into the new thread.
    stopStreaming();
    currentThreadID = summary.id;
    // A provisional thread built from the list row gives the screen a title while the request
    // runs; applyThread replaces it with the full one.
    StudioThread thread;
    thread.id = summary.id;
    thread.title = summary.title;
    thread.modelId = summary.modelId;
    thread.createdAt = summary.createdAt;
    thread.updatedAt = summary.updatedAt;
    currentThread = std::move(thread);
    messages.set({});
    lastDesign = std::nullopt;
    pendingQuestion = std::nullopt;
    activeTask = std::nullopt;
    isFollowingRun = false;
    followGaveUp = false;
    if (summary.modelId && !summary.modelId->empty()) selectedModelID = *summary.modelId;
    co_await loadThread();
}

Task<void> StudioStore::loadThread() {
    // The id is copied before the wait because the user may open another thread meanwhile. If A is
    // asked for and B is opened before the answer comes, the comparison below drops A's answer.
    const std::optional<std::string> id = currentThreadID.peek();
    if (!id || !account.token.peek()) co_return;
    isLoadingThread = true;
    auto answer = co_await tp::settle(api_.getStudioThread(*id));
    // An answer for a thread that is no longer open belongs to nobody.
    if (currentThreadID.peek() == id) {
        if (answer) applyThread(*answer);
        else if (statusOf(answer.failure) == 401) clearSessionIfSignedIn();
        else showFailure(error, answer.failure);
    }
    isLoadingThread = false;
}

// Takes the server's answer as the new state of the open thread. An answer without a model or a
// design keeps the current ones, but one without a question clears the question, unlike
// applyPolledThread, which keeps it.
void StudioStore::applyThread(const StudioThreadEnvelope& answer) {
    currentThread = answer.thread;
    const auto& thread = answer.thread;
    if (thread && thread->modelId && !thread->modelId->empty()) selectedModelID = *thread->modelId;
    if (thread && thread->design) lastDesign = thread->design;
    activeTask = thread ? taskInfo(*thread) : std::nullopt;
    // The whole list is replaced, local bubbles included. A turn still streaming would lose its
    // bubble here, because messageIndex could no longer find the placeholder's id.
    messages = chatMessages(answer.messages);
    pendingQuestion = thread ? thread->pendingQuestion() : std::nullopt;
    // A following that gave up is not taken up again by a reload: the user decides.
    const auto& task = activeTask.peek();
    // This comes after activeTask is set, since startFollowing reads the task to decide whether to
    // start the activity and with which step.
    if (task && task->status == "running" && !isFollowingRun.peek() && !followGaveUp.peek()) startFollowing();
    scrollRevision = scrollRevision.peek() + 1;
}

Task<void> StudioStore::renameThread(std::string title) {
    const std::optional<std::string> id = currentThreadID.peek();
    if (!id) co_return;
    co_await renameThread(*id, std::move(title));
}

// The strings are taken by value because the coroutine still needs them after its first wait, when
// the caller's own may be gone. A title of blanks sends no request.
Task<void> StudioStore::renameThread(std::string threadID, std::string title) {
    const std::string name = trimmed(title);
    if (threadID.empty() || name.empty()) co_return;
    auto done = co_await tp::settle(api_.renameStudioThread(threadID, name));
    if (!done) {
        showFailure(error, done.failure);
        co_return;
    }
    // The local copies change after the server has accepted the name, so a failure leaves the old
    // title standing. The open thread is compared here, after the wait, because it may have
    // changed.
    if (currentThread.peek() && currentThread.peek()->id == threadID)
        currentThread.mutate([&](std::optional<StudioThread>& thread) { thread->title = name; });
    const auto& list = threads.peek();
    const auto row = std::find_if(list.begin(), list.end(), [&](const StudioThreadSummary& t) { return t.id == threadID; });
    if (row == list.end()) co_return;
    // The row is carried over as an index because the iterator belongs to the read-only view,
    // while mutate hands out the writable list.
    const auto index = static_cast<std::size_t>(row - list.begin());
    threads.mutate([&](std::vector<StudioThreadSummary>& rows) { rows[index].title = name; });
}

Task<void> StudioStore::deleteThread(StudioThreadSummary summary) {
    auto done = co_await tp::settle(api_.deleteStudioThread(summary.id));
    if (!done) {
        showFailure(error, done.failure);
        co_return;
    }
    // Rows are removed after the server has confirmed, so a failed delete leaves the list whole.
    const auto& list = threads.peek();
    if (std::any_of(list.begin(), list.end(), [&](const StudioThreadSummary& t) { return t.id == summary.id; }))
        threads.mutate([&](std::vector<StudioThreadSummary>& rows) {
            std::erase_if(rows, [&](const StudioThreadSummary& t) { return t.id == summary.id; });
        });
    // Deleting the open thread falls back to an empty chat; newChat also stops a turn or a
    // following that still belongs to it.
    if (currentThreadID.peek() == summary.id) newChat();
}

Task<void> StudioStore::clearLessons() {
    const std::optional<std::string> id = currentThreadID.peek();
    if (!id) co_return;
    auto done = co_await tp::settle(api_.clearThreadLessons(*id));
    if (!done) {
        showFailure(error, done.failure);
        co_return;
    }
    // The question is dropped once the server has cleared the lessons; after a failure it stays on
    // screen.
    pendingQuestion = std::nullopt;
}

// Stopping comes first because it still edits the old message list. Without a thread id the next
// turn is sent without "threadId" and learns its id from the response header. The chosen model,
// the research, thinking and developer switches and the thread list are left alone.
void StudioStore::newChat() {
    stopStreaming();
    currentThreadID = std::nullopt;
    currentThread = std::nullopt;
    messages.set({});
    draft = std::string();
    attachments.set({});
    lastDesign = std::nullopt;
    pendingQuestion = std::nullopt;
    activeTask = std::nullopt;
    isFollowingRun = false;
    followGaveUp = false;
    error = std::nullopt;
    scrollRevision = scrollRevision.peek() + 1;
}

// ---- the turn

void StudioStore::sendText(std::string text) {
    std::string t = trimmed(text);
    if (t.empty()) return;
    // The last argument makes this an ordinary user message, so images waiting in the composer go
    // along with the text.
    send(std::move(t), "send", std::nullopt, true);
}

void StudioStore::send(std::string text, std::string action, std::optional<std::string> messageId,
                       bool appendUserMessage) {
    const std::string t = trimmed(text);
    if (isSending.peek() || isFollowingRun.peek()) return;
    if (!account.token.peek()) {
        error = std::string(signInRefusal);
        return;
    }
    // Empty text passes when a user message is being added and an image waits: "" with one image
    // is sent, "" from regenerate is not.
    if (t.empty() && !(appendUserMessage && !attachments.peek().empty())) return;
    // isSending is false here, yet a turn failed by an "error" event may still be reading its
    // stream, and this ends it. It must run before lastSentText and lastSentImages are filled,
    // because it empties both.
    stopStreaming();
    error = std::nullopt;
    pendingQuestion = std::nullopt;
    followGaveUp = false;
    std::vector<StudioImageRef> images = appendUserMessage ? attachments.peek() : std::vector<StudioImageRef>{};
    // Text and images are remembered before the composer is emptied, so that failTurn can put them
    // back when the server refuses the turn because a build is running.
    lastSentText = t;
    lastSentImages = images;
    attachments.set({});
    draft = std::string();

    if (appendUserMessage) {
        StudioChatMessage user;
        user.id = "local-user-" + newUUIDText();
        user.role = "user";
        user.content = t;
        user.images = images;
        messages.mutate([&](std::vector<StudioChatMessage>& list) { list.push_back(std::move(user)); });
    }
    // The placeholder joins the list, and its id becomes the current mark, before the task is
    // created. The task may run at once, and its steps find the bubble and prove their right to
    // act by that id.
    StudioChatMessage placeholder;
    placeholder.id = "local-assistant-" + newUUIDText();
    placeholder.role = "assistant";
    placeholder.status = StudioChatMessage::Status::streaming();
    const std::string assistantID = placeholder.id;
    messages.mutate([&](std::vector<StudioChatMessage>& list) { list.push_back(std::move(placeholder)); });
    isSending = true;
    scrollRevision = scrollRevision.peek() + 1;

    turnAssistantID_ = assistantID;
    Turn turn{t, std::move(action), std::move(messageId), currentThreadID.peek(), std::move(images), assistantID};
    // The task may settle the turn before it first waits; a finished task is not kept.
    auto task = std::make_shared<Task<void>>(runTurn(this, std::move(turn)));
    if (!task->done() && isCurrentTurn(assistantID)) streamTask = std::move(task);
}

// With no current turn the mark is empty and equals no id, so late steps of a stopped or settled
// turn are turned away.
bool StudioStore::isCurrentTurn(const std::string& assistantID) const { return turnAssistantID_ == assistantID; }

// The store owns this task (streamTask) and destroys it before itself, which frees the
// frame at once, so `self` is valid whenever the body runs. Every settling step checks
// that its turn is still the current one.
Task<void> StudioStore::runTurn(StudioStore* self, Turn t) {
    std::exception_ptr failure;
    try {
        JSONObject body;
        body.emplace("model", JSONValue(self->selectedModelID.peek()));
        body.emplace("content", JSONValue(t.text));
        body.emplace("action", JSONValue(t.action));
        body.emplace("stream", JSONValue(true));
        body.emplace("research", JSONValue(self->research.peek()));
        body.emplace("thinking", JSONValue(self->thinking.peek()));
        body.emplace("developerMode", JSONValue(self->developerMode.peek()));
        // Left out for a new chat, where captureThreadHeader later takes the id from the response
        // head.
        if (t.threadID) body.emplace("threadId", JSONValue(*t.threadID));
        if (t.messageId) body.emplace("messageId", JSONValue(*t.messageId));
        if (!t.images.empty()) {
            JSONValue::Array images;
            for (const StudioImageRef& image : t.images) {
                JSONObject entry;
                entry.emplace("name", JSONValue(image.name.value_or("image.jpg")));
                entry.emplace("url", JSONValue(image.url));
                images.emplace_back(std::move(entry));
            }
            body.emplace("images", JSONValue(std::move(images)));
        }
        // The hook is handed to the stream and may be called when the store is gone. The weak
        // pointer covers a destroyed store, and the flag covers one whose destructor has begun.
        std::weak_ptr<bool> alive = self->alive_;
        const std::string assistantID = t.assistantID;
        std::function<void(const platform::HttpResponseHead&)> threadHook =
            [self, alive, assistantID](const platform::HttpResponseHead& head) {
                const auto living = alive.lock();
                if (!living || !*living) return;
                self->captureThreadHeader(assistantID, head.header("X-Talvo-Thread"));
            };
        std::unique_ptr<AppEventStream> stream = self->api_.streamPost(
            "/studio/chat", "POST", std::move(body), std::chrono::seconds(turnTimeoutSeconds), std::move(threadHook));
        while (true) {
            // An empty event means the end of the stream. The other two tests come after the wait
            // because the turn may have been cancelled or replaced during it.
            std::optional<JSONValue> event = co_await stream->next();
            if (!event || tp::isCurrentTaskCancelled() || !self->isCurrentTurn(t.assistantID)) break;
            // An "error" event fails the turn but the stream goes on: later pieces still
            // grow the bubble and its end settles it again.
            self->handleEvent(*event, t.assistantID);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The three ends are told apart here. A real failure fails the turn. A cancellation cancels
    // it, whether it was thrown or merely flagged on the task, as when the loop broke on that
    // flag. Anything else finishes it; if a newer turn made the loop break, finishTurn sees the
    // foreign id and does nothing.
    if (failure && !isCancellation(failure)) {
        self->failTurn(failure, t.assistantID);
        co_return;
    }
    if (failure || tp::isCurrentTaskCancelled()) {
        self->cancelTurn(t.assistantID);
        co_return;
    }
    self->finishTurn(t.assistantID);
}

void StudioStore::captureThreadHeader(const std::string& assistantID, const std::optional<std::string>& thread) {
    // The head of a stopped turn must not give its thread to the chat that is open now.
    if (!isCurrentTurn(assistantID)) return;
    // Only a new chat learns its thread here; an open thread's id is never replaced.
    if (thread && !thread->empty() && !currentThreadID.peek()) currentThreadID = *thread;
}

// Typed events are handled first and return, then an "error" member, and what remains is read as a
// piece of the answer. An event that is not an object, or is empty, is ignored.
void StudioStore::handleEvent(const JSONValue& event, const std::string& assistantID) {
    const JSONValue::Object* members = event.object();
    if (!members || members->empty()) return;
    const std::string* type = stringMember(*members, "type");

    if (type && *type == "design.ready") {
        const auto design = members->find("design");
        if (design != members->end())
            if (auto card = DesignCard::from(design->second)) lastDesign = std::move(*card);
        return;
    }
    if (type && *type == "assistant.ask") {
        auto question = StudioAssistantQuestion::from(event);
        if (!question) return;
        // The text is copied before the question is moved away. It replaces the bubble's content
        // instead of being added to it, and it also keeps a turn that ends with just a question
        // from being settled as one without text.
        const std::optional<std::string> text = question->question;
        pendingQuestion = std::move(*question);
        if (text)
            if (const auto i = messageIndex(assistantID))
                messages.mutate([&](std::vector<StudioChatMessage>& list) { list[*i].content = *text; });
        return;
    }
    if (type && (*type == "tool.call" || *type == "notice")) {
        // "summary" wins over "message" for the log line. A tool call without a summary can still
        // be logged but does not start the activity.
        const std::string* summary = stringMember(*members, "summary");
        const std::string* entry = summary ? summary : stringMember(*members, "message");
        if (entry)
            if (const auto i = messageIndex(assistantID))
                messages.mutate([&](std::vector<StudioChatMessage>& list) {
                    std::string& log = list[*i].reasoning;
                    // The newline goes between entries, not after them: "a" followed by "b"
                    // becomes "a\nb".
                    if (!log.empty()) log += '\n';
                    log += *entry;
                });
        // While a build is followed, the polling loop feeds the activity, so the turn keeps its
        // hands off it. A chat without an id yet uses "studio", and a thread without a project
        // title uses its own title.
        if (*type == "tool.call" && summary && !isFollowingRun.peek()) {
            const std::string title = currentThreadTitle();
            studioActivity().start(currentThreadID.peek().value_or("studio"), currentProjectTitle().value_or(title),
                                   title, *summary);
        }
        return;
    }

    const auto failureMember = members->find("error");
    if (failureMember != members->end()) {
        // The text is taken from the most telling form there is. {"error":{"code":"x"}} gives "x",
        // a plain string gives itself, and an object without message or code gives "error". Other
        // values are written out as text.
        std::string message;
        if (const JSONValue::Object* object = failureMember->second.object()) {
            const std::string* text = stringMember(*object, "message");
            if (!text) text = stringMember(*object, "code");
            message = text ? *text : std::string("error");
        } else if (const std::string* text = failureMember->second.string()) {
            message = *text;
        } else {
            message = failureMember->second.scalarText().value_or(failureMember->second.encode().value_or("error"));
        }
        failTurn(std::make_exception_ptr(AppAPIError(std::nullopt, "stream", std::move(message))), assistantID,
                 StreamRead::goesOn);
        return;
    }

    if (!streamDelta(*members)) return;
    const auto i = messageIndex(assistantID);
    if (!i) return;
    // One event may carry answer text and reasoning together; both are added in a single mutate.
    const std::string* contentText = deltaText(*members);
    const std::string* reasoningText = deltaText(*members, "reasoning_content");
    if (contentText || reasoningText)
        messages.mutate([&](std::vector<StudioChatMessage>& messageList) {
            StudioChatMessage& m = messageList[*i];
            if (contentText) m.content += *contentText;
            if (reasoningText) m.reasoning += *reasoningText;
        });
    scrollRevision = scrollRevision.peek() + 1;
}

// Shared by the ends of a turn. Once the mark is reset, a second attempt to settle the same turn
// has no effect.
void StudioStore::endTurnState() {
    isSending = false;
    turnAssistantID_.reset();
    streamTask = nullptr;  // from inside the task itself: it finishes, then frees itself
}

void StudioStore::finishTurn(const std::string& assistantID) {
    if (!isCurrentTurn(assistantID)) return;
    if (const auto i = messageIndex(assistantID))
        messages.mutate([&](std::vector<StudioChatMessage>& list) {
            StudioChatMessage& m = list[*i];
            // Reasoning alone does not count as an answer: blank content makes the bubble failed.
            // A bubble that an "error" event had marked failed comes through here too, and turns
            // to done if it holds text.
            m.status = trimmed(m.content).empty() ? StudioChatMessage::Status::failed(noTextFailure)
                                                  : StudioChatMessage::Status::done();
        });
    endTurnState();
    lastSentText = std::string();
    lastSentImages.set({});
    scrollRevision = scrollRevision.peek() + 1;
    if (!isFollowingRun.peek()) studioActivity().end("done");
    // The reload is kept apart from streamTask, which has just been emptied and whose coroutine is
    // about to end.
    followUps_.keep(refreshAfterTurn());
}

// The thread comes before the list, so the local bubbles are replaced by the stored messages
// first. A chat that has no id yet refreshes the list alone.
Task<void> StudioStore::refreshAfterTurn() {
    if (currentThreadID.peek()) co_await loadThread();
    co_await loadThreads();
}

// Serves a task cancelled while its turn is still current. After stopStreaming the mark is gone
// and that method has settled the bubble itself. No reload follows a cancelled turn.
void StudioStore::cancelTurn(const std::string& assistantID) {
    if (!isCurrentTurn(assistantID)) return;
    if (const auto i = messageIndex(assistantID); i && trimmed(messages.peek()[*i].content).empty())
        messages.mutate([&](std::vector<StudioChatMessage>& list) { list.erase(list.begin() + std::ptrdiff_t(*i)); });
    endTurnState();
    lastSentText = std::string();
    lastSentImages.set({});
    scrollRevision = scrollRevision.peek() + 1;
}

// Takes back what send added: the placeholder and the user bubble right before it, if its id
// starts with "local-user-". From [stored, local-user, local-assistant] just the stored message is
// left. A user message with another id stays.
void StudioStore::dropLocalTurn(const std::string& assistantID) {
    const auto i = messageIndex(assistantID);
    if (!i) return;
    messages.mutate([&](std::vector<StudioChatMessage>& list) {
        // The later element goes first, so the index of the one before it still holds.
        list.erase(list.begin() + std::ptrdiff_t(*i));
        if (*i == 0) return;
        const StudioChatMessage& before = list[*i - 1];
        if (before.role == "user" && before.id.rfind("local-user-", 0) == 0)
            list.erase(list.begin() + std::ptrdiff_t(*i - 1));
    });
}

// Handles three cases: a refusal because a build runs, an "error" event inside a stream that goes
// on, and a failure that ends the turn. They differ in what happens to the bubbles, the task and
// the reload.
void StudioStore::failTurn(const std::exception_ptr& failure, const std::string& assistantID, StreamRead read) {
    if (!isCurrentTurn(assistantID)) return;
    if (refusedWhileBuilding(failure)) {
        // A build of this thread still runs: the input goes back and the build is looked at.
        dropLocalTurn(assistantID);
        // Restored before the remembered values are emptied below. An empty one is not written
        // back, so it does not wipe what the composer holds by now.
        if (!lastSentText.peek().empty()) draft = lastSentText.peek();
        if (!lastSentImages.peek().empty()) attachments = lastSentImages.peek();
        lastSentText = std::string();
        lastSentImages.set({});
        error = std::nullopt;
        // The turn is closed before the check starts, because the check may begin to follow the
        // build and isSending must be off by then.
        endTurnState();
        scrollRevision = scrollRevision.peek() + 1;
        followUps_.keep(checkRunAfterConflict());
        return;
    }
    const std::string text = engineErrorText(failureText(failure, resolvedLanguageFromDefaults()).value_or(std::string()));
    if (const auto i = messageIndex(assistantID))
        messages.mutate([&](std::vector<StudioChatMessage>& list) {
            list[*i].status = StudioChatMessage::Status::failed(text);
        });
    // The text is kept here as well as in the bubble, because the reload at the end replaces the
    // list and the failed bubble with it.
    error = text;
    if (read == StreamRead::goesOn) {
        // The turn still reads its stream (owned by streamTask); a new send or a stop ends
        // it, and its end reloads the thread, which a reload now would cut short.
        isSending = false;
        scrollRevision = scrollRevision.peek() + 1;
        if (!isFollowingRun.peek()) studioActivity().end("failed");
        return;
    }
    endTurnState();
    scrollRevision = scrollRevision.peek() + 1;
    if (!isFollowingRun.peek()) studioActivity().end("failed");
    // Without a valid session a reload would be refused too, so this path ends with the sign-out.
    if (statusOf(failure) == 401) {
        clearSessionIfSignedIn();
        return;
    }
    followUps_.keep(loadThread());
}

std::string StudioStore::engineErrorText(const std::string& text) {
    // Matching ignores case, so "Cannot parse response" is caught by the first marker and replaced
    // by the softer text. Texts without a marker pass through unchanged.
    const std::string lower = lowercased(text);
    for (const char* marker : {"cannot parse response", "unreadable response", "could not parse"})
        if (lower.find(marker) != std::string::npos)
            return tr(resolvedLanguageFromDefaults(),
                      "The engine couldn't finish the response. The build may still be running in the background; "
                      "I'll check automatically.",
                      "تعذّر على المحرك إنهاء الرد. قد يكون البناء ما زال يعمل في الخلفية؛ سأتحقق من حالته تلقائيًا.");
    return text;
}

void StudioStore::regenerate() {
    const auto& list = messages.peek();
    const auto user = std::find_if(list.rbegin(), list.rend(), [](const StudioChatMessage& m) { return m.role == "user"; });
    if (user == list.rend()) return;
    // Copied before the list is shortened, because the iterator points into it.
    const std::string text = user->content;
    if (list.back().role != "user") messages.mutate([](std::vector<StudioChatMessage>& l) { l.pop_back(); });
    // The last argument is false because the user message is already in the list: no second bubble
    // is added and no images are sent.
    send(text, "regenerate", std::nullopt, false);
}

void StudioStore::stopStreaming() {
    stopFollowing();
    studioActivity().end("done");
    // The local keeps the task alive while the mark and the field are cleared, so a turn that
    // unwinds during cancel finds itself no longer current.
    std::shared_ptr<Task<void>> task = streamTask.peek();
    turnAssistantID_.reset();  // the stopped turn settles nothing from here on
    streamTask = nullptr;
    if (task) {
        task->cancel();
        task.reset();
    }
    isSending = false;
    lastSentText = std::string();
    lastSentImages.set({});
    const auto& list = messages.peek();
    // The newest streaming bubble is settled and the search ends. One cut off after "Hel" stays as
    // a done message, while one that received nothing is removed.
    for (std::size_t i = list.size(); i-- > 0;) {
        if (!list[i].status.isStreaming()) continue;
        messages.mutate([&](std::vector<StudioChatMessage>& l) {
            if (l[i].content.empty()) l.erase(l.begin() + std::ptrdiff_t(i));
            else l[i].status = StudioChatMessage::Status::done();
        });
        break;
    }
}

// ---- following a running build

void StudioStore::startFollowing() {
    if (isFollowingRun.peek() || !currentThreadID.peek()) return;
    const std::string threadID = *currentThreadID.peek();
    // Set before the loop is created, so that a second start returns early and the ends of a turn
    // leave the activity to the loop.
    isFollowingRun = true;
    followGaveUp = false;
    std::shared_ptr<Task<void>> previous = followTask.peek();
    followTask = nullptr;
    if (previous) {
        previous->cancel();
        previous.reset();
    }
    if (buildGoesOn(activeTask.peek())) {
        const std::string title = currentThreadTitle();
        studioActivity().start(threadID, currentProjectTitle().value_or(title), title,
                               activeTask.peek()->current_step.value_or(std::string()));
    }
    // The number ties the loop to this start. If it runs as 5 and a stop raises the counter to 6,
    // the loop's checks fail and its end changes nothing.
    const std::uint64_t generation = ++followGeneration_;
    auto task = std::make_shared<Task<void>>(followLoop(this, generation, threadID));
    // A loop that finished or was overtaken during its first run is not stored, since nothing
    // would clear the field afterwards.
    if (!task->done() && generation == followGeneration_) followTask = std::move(task);
}

// Also reached through stopStreaming, so send, selectThread and newChat end a following as well.
// With nothing to follow it raises the counter and resets the flag. followGaveUp is left to the
// callers.
void StudioStore::stopFollowing() {
    ++followGeneration_;  // a loop still unwinding ends nothing from here on
    std::shared_ptr<Task<void>> task = followTask.peek();
    followTask = nullptr;
    if (task) {
        task->cancel();
        task.reset();
    }
    isFollowingRun = false;
    studioActivity().end("done");
}

// Owned like the turn's task (followTask). Every exit goes through endFollowing, which
// does nothing once a newer following (or a stop) has taken over.
Task<void> StudioStore::followLoop(StudioStore* self, std::uint64_t generation, std::string threadID) {
    // Counts the polls that led to another round. With a pollLimit of 3, the first two polls raise
    // it to 1 and 2; the third finds 2 < 2 false and gives up, so three polls are made in all.
    int polls = 0;
    std::string endStatus = "done";
    bool gaveUp = false;
    const auto mine = [&] { return !tp::isCurrentTaskCancelled() && self->followGeneration_ == generation; };
    while (mine()) {
        // The wait comes before the request, so the first look happens one interval after the
        // start. A cancelled sleep leaves the loop by break, so that the end below still runs.
        try {
            co_await tp::sleep(self->followOptions.interval);
        } catch (const tp::Cancelled&) {
            break;
        }
        auto answer = co_await tp::settle(self->api_.getStudioThread(threadID));
        // Checked again after the request and before anything is applied: the answer of an
        // overtaken loop must not touch the thread that is open now.
        if (!mine() || answer.cancelled()) break;
        // Polls that find the build going on and failed polls share one budget.
        const bool budgetLeft = polls < self->followOptions.pollLimit - 1;
        if (!answer) {
            if (statusOf(answer.failure) == 401) {
                self->clearSessionIfSignedIn();
                break;
            }
            if (budgetLeft) {
                ++polls;
                continue;
            }
            gaveUp = true;
            break;
        }
        self->applyPolledThread(*answer);
        const std::optional<StudioTaskInfo> task = self->activeTask.peek();
        // A thread without a task or status has nothing left to follow and ends as "done".
        if (!task || !task->status) break;
        const std::string& status = *task->status;
        const ResolvedLanguage lang = resolvedLanguageFromDefaults();
        // The loop ends here although the build is not finished, because send refuses while
        // isFollowingRun is set and the user could not answer.
        if (status == "waiting_for_user") {
            studioActivity().update(tr(lang, "Waiting for your answer…", "بانتظار إجابتك…"), "waiting");
            endStatus = "waiting";
            break;
        }
        if (status == "running" || status == "queued") {
            studioActivity().update(task->current_step.value_or(std::string()), "running");
            if (budgetLeft) {
                ++polls;
                continue;
            }
            gaveUp = true;
            break;
        }
        // Both words set the error text. A status not named in this loop falls through to the
        // break and ends as "done".
        if (status == "error" || status == "failed") {
            self->error = tr(lang, "The build turn stopped. Check the work log or retry.",
                             "توقفت جولة البناء. راجع سجل العمل أو أعد المحاولة.");
            endStatus = "failed";
        }
        break;
    }
    const bool cancelled = tp::isCurrentTaskCancelled();
    self->endFollowing(generation, endStatus, gaveUp, cancelled);
}

// Lighter than applyThread, since it runs on each answered poll: the chosen model and the last
// design stay, and a question already shown stays when the answer brings none.
void StudioStore::applyPolledThread(const StudioThreadEnvelope& answer) {
    currentThread = answer.thread;
    activeTask = answer.thread ? taskInfo(*answer.thread) : std::nullopt;
    if (answer.thread)
        if (auto question = answer.thread->pendingQuestion()) pendingQuestion = std::move(*question);
    std::vector<StudioChatMessage> polled = chatMessages(answer.messages);
    const auto& shown = messages.peek();
    // The list is replaced when the count or the last text differs, so an unchanged poll neither
    // rebuilds it nor scrolls. The second test is reached with equal counts, so if the polled list
    // has a last element, the shown one has it too.
    const bool changed = polled.size() != shown.size() ||
                         (!polled.empty() && polled.back().content != shown.back().content);
    if (!changed) return;
    messages = std::move(polled);
    scrollRevision = scrollRevision.peek() + 1;
}

void StudioStore::endFollowing(std::uint64_t generation, const std::string& status, bool gaveUp, bool cancelled) {
    if (generation != followGeneration_) return;
    // Raised so that a second end with the same number is turned away by the test above.
    ++followGeneration_;
    studioActivity().end(status);
    isFollowingRun = false;
    // Must be set before the reload below: applyThread reads it, and would otherwise start
    // following the same running build again at once.
    followGaveUp = gaveUp;
    followTask = nullptr;  // from inside the loop itself: it finishes, then frees itself
    // A cancelled loop asks for no reload.
    if (cancelled) return;
    followUps_.keep(refreshAfterTurn());
}

Task<void> StudioStore::checkRunAfterConflict() {
    const std::optional<std::string> id = currentThreadID.peek();
    if (!id) co_return;
    // One look only: a failure shows no text and is not tried again.
    auto answer = co_await tp::settle(api_.getStudioThread(*id));
    // The open thread may have changed during the request, and the answer then no longer fits the
    // screen.
    if (!answer || currentThreadID.peek() != id) co_return;
    currentThread = answer->thread;
    activeTask = answer->thread ? taskInfo(*answer->thread) : std::nullopt;
    if (answer->thread)
        if (auto question = answer->thread->pendingQuestion()) pendingQuestion = std::move(*question);
    const auto& task = activeTask.peek();
    // Queued builds are followed from here too. activeTask is already set, so startFollowing can
    // open the activity with the current step. For a status outside the two branches the shown
    // messages stay as they are.
    if (buildGoesOn(task)) {
        messages = chatMessages(answer->messages);
        scrollRevision = scrollRevision.peek() + 1;
        if (!isFollowingRun.peek()) startFollowing();
    } else if (task && task->status == "waiting_for_user") {
        // The build waits for an answer, so the messages are shown but no following starts, which
        // would keep send from accepting that answer.
        messages = chatMessages(answer->messages);
        scrollRevision = scrollRevision.peek() + 1;
    }
}

}  // namespace talvo
