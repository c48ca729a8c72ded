#pragma once
// One turn of the transcript: the user's bubble with its thumbnails, or the
// assistant's markdown reply with its actions, or the error card of a failed reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/ui/action.h"
#include "platform/ui/view.h"

namespace talvo {
class AppSettings;
class ChatStore;
namespace platform {
template <class T>
class Task;
}

// The time of day of a message in the device's locale and time zone, short style.
std::string messageTimeText(const Date& date);
// Whether the bytes decode as an image.
bool decodesAsImage(std::string_view bytes);

// The failed reply's card with its retry button (disabled while a reply streams).
struct ErrorMessageCard {
    std::string message;
    ui::Action<void()> retry;
    ui::View body(ui::Context& c) const;
    bool operator==(const ErrorMessageCard&) const = default;
};

struct MessageRow {
    ChatMessage message{};
    bool isStreaming = false;

    // What the transcript around the row tells it about the chat. Given, the row reads
    // nothing of the chat store, so it is evaluated again only when its own values change
    // (a streamed piece evaluates the streaming row alone); without it the row reads the store.
    struct Transcript {
        bool replyStreaming = false;                     // a reply of the chat streams (retry waits)
        std::optional<std::string> conversationModelID;  // the model named when the message names none
        bool operator==(const Transcript&) const = default;
    };
    std::optional<Transcript> transcript = std::nullopt;
    // The message as the transcript keeps it, shared, in place of `message`: a long reply is
    // not copied for its row, nor again for the views in it.
    std::shared_ptr<const ChatMessage> shared = nullptr;
    const ChatMessage& shown() const { return shared ? *shared : message; }

    struct State {
        platform::Field<bool> copied{false};
        platform::Field<std::optional<ImageAttachment>> previewImage;
        platform::Field<bool> sharing{false};
        // One reset per copy; the first to finish clears the confirmation.
        std::vector<std::shared_ptr<platform::Task<void>>> resets;
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };
    // The row's parts, outermost first: the user's turn (thumbnails, bubble, time) or the
    // assistant's (the reply, then the action row).
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const MessageRow& o) const {
        return isStreaming == o.isStreaming && transcript == o.transcript &&
               ((shared && shared == o.shared) || shown() == o.shown());
    }

private:
    ui::View userTurn(AppSettings& settings, ResolvedLanguage lang, bool haptics, const std::string& time, State& s) const;
    std::optional<ui::View> imageThumbnails(ResolvedLanguage lang, bool haptics, State& s) const;
    ui::View userBubble(ResolvedLanguage lang) const;
    ui::View assistantTurn(AppSettings& settings, ChatStore& chat, ResolvedLanguage lang, bool haptics, const std::string& time,
                           State& s) const;
    ui::View reply(ChatStore& chat, const std::shared_ptr<const std::string>& text) const;
    ui::View actionRow(AppSettings& settings, ChatStore& chat, ResolvedLanguage lang, bool haptics, const std::string& time,
                       const std::shared_ptr<const std::string>& text, State& s) const;

public:
    // Puts the text on the pasteboard and shows the confirmation for 1.5 seconds.
    static void copy(const std::string& text, bool haptics, State& s);
    static constexpr double copiedSeconds = 1.5;
};

}  // namespace talvo
