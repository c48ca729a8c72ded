#pragma once
// The chat's stored records: conversations, their messages and attached pictures.
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/chat/date.h"
#include "TalvoChat/chat/image_data.h"
#include "TalvoChat/model/uuid.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A conversation's messages, used as a list of them. A loaded conversation may hold them
// in the file's form (checked, not yet built) until something first reads or changes
// them: at start-up only the conversations' own fields are needed, and building every
// message of every conversation is most of what reading the file costs. Main thread only, as the
// conversations are (a copy handed whole to the save thread is built there; copies share only the
// stored form, which never changes): reading a held list builds it in place.
class ConversationMessages {
public:
    using List = std::vector<ChatMessage>;
    using value_type = ChatMessage;
    using size_type = List::size_type;
    using difference_type = List::difference_type;
    using reference = List::reference;
    using const_reference = List::const_reference;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;
    using reverse_iterator = List::reverse_iterator;
    using const_reverse_iterator = List::const_reverse_iterator;

    // Messages in a stored form, built on demand. Building cannot fail: the form was
    // checked when it was read.
    class Stored {
    public:
        virtual ~Stored() = default;
        virtual List build() const = 0;
    };

    ConversationMessages() = default;
    ConversationMessages(List messages) : list_(std::move(messages)) {}
    ConversationMessages(std::initializer_list<ChatMessage> messages) : list_(messages) {}
    // `count` messages held in their stored form.
    ConversationMessages(std::shared_ptr<const Stored> stored, size_type count) : stored_(std::move(stored)), count_(count) {}

    // Still in the stored form.
    bool isHeld() const { return stored_ != nullptr; }

    // The list itself, built first if it is held.
    List& list() { build(); return list_; }
    const List& list() const { build(); return list_; }
    operator const List&() const { return list(); }

    bool empty() const { return size() == 0; }
    size_type size() const { return stored_ ? count_ : list_.size(); }

    iterator begin() { return list().begin(); }
    iterator end() { return list().end(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    reverse_iterator rbegin() { return list().rbegin(); }
    reverse_iterator rend() { return list().rend(); }
    const_reverse_iterator rbegin() const { return list().rbegin(); }
    const_reverse_iterator rend() const { return list().rend(); }
    reference operator[](size_type i) { return list()[i]; }
    const_reference operator[](size_type i) const { return list()[i]; }
    reference front() { return list().front(); }
    reference back() { return list().back(); }
    const_reference front() const { return list().front(); }
    const_reference back() const { return list().back(); }
    ChatMessage* data() { return list().data(); }
    const ChatMessage* data() const { return list().data(); }

    void push_back(ChatMessage message) { list().push_back(std::move(message)); }
    template <class... A>
    reference emplace_back(A&&... args) { return list().emplace_back(std::forward<A>(args)...); }
    iterator erase(const_iterator at) { return list().erase(at); }
    iterator erase(const_iterator from, const_iterator to) { return list().erase(from, to); }
    void pop_back() { list().pop_back(); }
    void resize(size_type n) { list().resize(n); }
    void reserve(size_type n) { list().reserve(n); }
    void clear() { stored_.reset(); list_.clear(); }

    friend bool operator==(const ConversationMessages& a, const ConversationMessages& b) { return a.list() == b.list(); }

private:
    void build() const;

    mutable List list_;
    mutable std::shared_ptr<const Stored> stored_;
    size_type count_ = 0;
};

// One chat.
struct Conversation {
    UUID id;
    std::string title;
    Date createdAt;
    Date updatedAt;                      // last activity; lists order by it, newest first
    ConversationMessages messages;       // oldest first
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
