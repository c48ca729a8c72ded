#pragma once
// The chat's stored records: conversations, their messages and attached pictures.
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/chat/date.h"
#include "TalvoChat/chat/image_data.h"
#include "TalvoChat/model/uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// One picture sent with a user message.
struct ImageAttachment {
    UUID id;
    ImageData data;                  // the encoded image bytes (a downscaled JPEG), shared
    std::string mimeType;            // media type of `data`, e.g. "image/jpeg"
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const ImageAttachment&, const ImageAttachment&) = default;
};

// One turn of a conversation.
struct ChatMessage {
    enum class Role { user, assistant };

    UUID id;
    Role role = Role::user;
    std::string text;                      // grows while a reply streams; starts empty
    std::vector<ImageAttachment> images;   // pictures of a user message
    Date createdAt;
    std::optional<std::string> error;      // the failure text of a reply
    std::optional<std::string> modelID;    // the model in force when it was created

    // An assistant message with no text and no error: the placeholder a reply starts as.
    bool isEmptyReply() const { return role == Role::assistant && text.empty() && !error; }

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// "user" / "assistant": the form used in the file and on the wire.
std::string_view rawValue(ChatMessage::Role role);
std::optional<ChatMessage::Role> roleFromRawValue(std::string_view raw);

// One chat.
struct Conversation {
    UUID id;
    std::string title;
    Date createdAt;
    Date updatedAt;                      // last activity; lists order by it, newest first
    std::vector<ChatMessage> messages;   // oldest first
    std::string modelID;
    bool isPinned = false;

    // The newest non-empty reply, else the newest user text, else empty.
    std::string previewText() const;

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

// The automatic title of a new conversation, made from its first message
// (what the chat store's makeTitle returns).
std::string makeConversationTitle(std::string_view text, bool hasImages, ResolvedLanguage language);

}  // namespace talvo

template <>
struct std::hash<talvo::ImageAttachment> {
    std::size_t operator()(const talvo::ImageAttachment& image) const noexcept;
};
