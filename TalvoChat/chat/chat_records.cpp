/*
 * Carries the working parts of the chat records: role names, the on-demand building of a held
 * message list, preview and title texts, and the picture hash. Reading a message, as previewText()
 * does, goes through build(), so the first read pays for the list and later ones find it ready.
 */
#include "TalvoChat/chat/chat_records.h"

#include "TalvoChat/chat/chat_text.h"

#include <functional>
#include <string_view>

namespace talvo {

std::string_view rawValue(ChatMessage::Role role) {
    return role == ChatMessage::Role::assistant ? "assistant" : "user";
}

std::optional<ChatMessage::Role> roleFromRawValue(std::string_view raw) {
    if (raw == "user") return ChatMessage::Role::user;
    if (raw == "assistant") return ChatMessage::Role::assistant;
    return std::nullopt;
}

// Const, yet it fills the mutable list_. stored_ is let go after the list is in place, since
// size() answers from count_ until then and from list_ afterwards.
void ConversationMessages::build() const {
    if (!stored_) return;
    list_ = stored_->build();
    stored_.reset();
}

std::string Conversation::previewText() const {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->role == ChatMessage::Role::assistant && !it->text.empty()) return it->text;
    // The newest user message decides even when its text is empty, as with pictures alone; older
    // ones are not tried.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->role == ChatMessage::Role::user) return it->text;
    return {};
}

std::string makeConversationTitle(std::string_view text, bool hasImages, ResolvedLanguage language) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    const std::string_view title = chat_text::trimmed(flat);
    if (!title.empty()) {
        // Counted as a reader sees characters, so a cut never splits a letter from its marks.
        if (chat_text::characterCount(title) < 47) return std::string(title);
        // From 47 characters on, 46 are kept, white space at the cut goes and the ellipsis
        // follows, so the result has at most 47.
        std::string cut(chat_text::trimmedEnd(chat_text::characterPrefix(title, 46)));
        return cut + "\u2026";
    }
    return std::string(hasImages ? tr(language, "New image", "صورة جديدة") : tr(language, "New chat", "محادثة جديدة"));
}

}  // namespace talvo

// Mixes in the same five fields that equality compares.
std::size_t std::hash<talvo::ImageAttachment>::operator()(const talvo::ImageAttachment& image) const noexcept {
    std::size_t seed = std::hash<talvo::UUID>{}(image.id);
    const auto combine = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string_view>{}(image.data.bytes()));
    combine(std::hash<std::string>{}(image.mimeType));
    combine(std::hash<std::int64_t>{}(image.width));
    combine(std::hash<std::int64_t>{}(image.height));
    return seed;
}
