#include "TalvoChat/chat/conversation_store.h"

#include "TalvoChat/chat/base64.h"
#include "platform/store/folders.h"
#include "platform/store/private_files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>
#include <tuple>

namespace talvo {
namespace {

using nlohmann::json;

// ---- Field tables: one line per stored field (JSON key, member). ----

template <class R, class M>
struct FieldSpec {
    const char* key;
    M R::*member;
};

template <class R, class M>
constexpr FieldSpec<R, M> field(const char* key, M R::*member) { return {key, member}; }

template <class R>
struct Fields;

template <>
struct Fields<ImageAttachment> {
    static constexpr auto table = std::make_tuple(
        field("id", &ImageAttachment::id),
        field("data", &ImageAttachment::data),
        field("mimeType", &ImageAttachment::mimeType),
        field("width", &ImageAttachment::width),
        field("height", &ImageAttachment::height));
};

template <>
struct Fields<ChatMessage> {
    static constexpr auto table = std::make_tuple(
        field("id", &ChatMessage::id),
        field("role", &ChatMessage::role),
        field("text", &ChatMessage::text),
        field("images", &ChatMessage::images),
        field("createdAt", &ChatMessage::createdAt),
        field("error", &ChatMessage::error),
        field("modelID", &ChatMessage::modelID));
};

template <>
struct Fields<Conversation> {
    static constexpr auto table = std::make_tuple(
        field("id", &Conversation::id),
        field("title", &Conversation::title),
        field("createdAt", &Conversation::createdAt),
        field("updatedAt", &Conversation::updatedAt),
        field("messages", &Conversation::messages),
        field("modelID", &Conversation::modelID),
        field("isPinned", &Conversation::isPinned));
};

// ---- Values ----

struct CodingError {};

template <class R>
void decodeRecord(const json& j, R& record);
template <class R>
json encodeRecord(const R& record);

void decodeValue(const json& j, std::string& out) {
    if (!j.is_string()) throw CodingError{};
    out = j.get_ref<const std::string&>();
}

void decodeValue(const json& j, bool& out) {
    if (!j.is_boolean()) throw CodingError{};
    out = j.get<bool>();
}

void decodeValue(const json& j, std::int64_t& out) {
    if (j.is_number_unsigned()) {
        const auto value = j.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw CodingError{};
        out = static_cast<std::int64_t>(value);
    } else if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
    } else if (j.is_number_float()) {
        // A number written as 640.0 is still the integer 640; 640.5 is not.
        const double value = j.get<double>();
        if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18) || std::trunc(value) != value)
            throw CodingError{};
        out = static_cast<std::int64_t>(value);
    } else {
        throw CodingError{};
    }
}

void decodeValue(const json& j, UUID& out) {
    if (!j.is_string()) throw CodingError{};
    const auto id = UUID::parse(j.get_ref<const std::string&>());
    if (!id) throw CodingError{};
    out = *id;
}

void decodeValue(const json& j, Date& out) {
    if (!j.is_number()) throw CodingError{};
    out.timeIntervalSinceReferenceDate = j.get<double>();
}

void decodeValue(const json& j, std::vector<std::uint8_t>& out) {
    if (!j.is_string()) throw CodingError{};
    auto bytes = base64::decode(j.get_ref<const std::string&>());
    if (!bytes) throw CodingError{};
    out = std::move(*bytes);
}

void decodeValue(const json& j, ChatMessage::Role& out) {
    if (!j.is_string()) throw CodingError{};
    const auto role = roleFromRawValue(j.get_ref<const std::string&>());
    if (!role) throw CodingError{};
    out = *role;
}

template <class T>
void decodeValue(const json& j, std::vector<T>& out) {
    if (!j.is_array()) throw CodingError{};
    out.clear();
    out.reserve(j.size());
    for (const json& element : j) decodeRecord(element, out.emplace_back());
}

json encodeValue(const std::string& value) { return value; }
json encodeValue(bool value) { return value; }
json encodeValue(std::int64_t value) { return value; }
json encodeValue(const UUID& value) { return value.uuidString(); }
json encodeValue(const std::vector<std::uint8_t>& value) { return base64::encode(value); }
json encodeValue(ChatMessage::Role value) { return std::string(rawValue(value)); }

json encodeValue(const Date& value) {
    // A JSON number cannot hold NaN or infinity; such a date makes the save fail.
    if (!std::isfinite(value.timeIntervalSinceReferenceDate)) throw CodingError{};
    return value.timeIntervalSinceReferenceDate;
}

template <class T>
json encodeValue(const std::vector<T>& values) {
    json array = json::array();
    for (const T& value : values) array.push_back(encodeRecord(value));
    return array;
}

// ---- Records ----

template <class R, class M>
void decodeField(const json& object, R& record, const FieldSpec<R, M>& entry) {
    const auto it = object.find(entry.key);
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (it == object.end() || it->is_null()) {
            record.*entry.member = std::nullopt;
        } else {
            decodeValue(*it, (record.*entry.member).emplace());
        }
    } else {
        if (it == object.end()) throw CodingError{};
        decodeValue(*it, record.*entry.member);
    }
}

template <class R, class M>
void encodeField(json& object, const R& record, const FieldSpec<R, M>& entry) {
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (const auto& value = record.*entry.member) object[entry.key] = *value;
    } else {
        object[entry.key] = encodeValue(record.*entry.member);
    }
}

template <class R>
void decodeRecord(const json& j, R& record) {
    if (!j.is_object()) throw CodingError{};
    std::apply([&](const auto&... specs) { (decodeField(j, record, specs), ...); }, Fields<R>::table);
}

template <class R>
json encodeRecord(const R& record) {
    json object = json::object();
    std::apply([&](const auto&... specs) { (encodeField(object, record, specs), ...); }, Fields<R>::table);
    return object;
}

// ---- Pruning ----

void removeEmptyReplies(Conversation& conversation) {
    std::erase_if(conversation.messages, [](const ChatMessage& m) { return m.isEmptyReply(); });
}

// ---- Files ----

// The folder may be a symlink (a synced or relocated data folder) as long as it
// belongs to this user; the file itself is never followed.
constexpr auto folderCheck = platform::FolderCheck::followSymlink;

enum class ReadOutcome { missing, empty, read, failed };

ReadOutcome readConversationFile(const std::filesystem::path& path, std::string& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ReadOutcome::missing;
    auto bytes = platform::readPrivateFile(path.parent_path(), path.filename().string(), folderCheck);
    if (!bytes) return ReadOutcome::failed;
    out = std::move(*bytes);
    return out.empty() ? ReadOutcome::empty : ReadOutcome::read;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}  // namespace

std::optional<std::vector<Conversation>> decodeConversations(std::string_view bytes) {
    const json document = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    try {
        std::vector<Conversation> conversations;
        decodeValue(document, conversations);
        return conversations;
    } catch (const CodingError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> encodeConversations(const std::vector<Conversation>& conversations) {
    try {
        // Texts that are not valid UTF-8 are written with replacement characters
        // rather than making every later save fail.
        return encodeValue(conversations).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const CodingError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::vector<Conversation> conversationsAfterLoading(std::vector<Conversation> decoded) {
    for (Conversation& conversation : decoded) removeEmptyReplies(conversation);
    std::erase_if(decoded, [](const Conversation& c) { return c.messages.empty(); });
    std::stable_sort(decoded.begin(), decoded.end(),
                     [](const Conversation& a, const Conversation& b) { return a.updatedAt > b.updatedAt; });
    return decoded;
}

std::vector<Conversation> conversationsForSaving(const std::vector<Conversation>& conversations) {
    std::vector<Conversation> kept;
    for (const Conversation& conversation : conversations) {
        if (conversation.messages.empty()) continue;
        Conversation copy = conversation;
        removeEmptyReplies(copy);
        if (!copy.messages.empty()) kept.push_back(std::move(copy));
    }
    return kept;
}

std::filesystem::path ConversationStore::defaultFileURL() {
    std::filesystem::path support = platform::applicationSupportDirectory();
    if (support.empty()) support = platform::temporaryDirectory();
    return support / "TalvoChat" / "conversations.json";
}

ConversationStore::ConversationStore() : ConversationStore(defaultFileURL()) {}

ConversationStore::ConversationStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {
    // A failure here shows up as a failed save later, which is silent.
    platform::ensurePrivateFolder(fileURL_.parent_path(), folderCheck);
}

std::vector<Conversation> ConversationStore::load() {
    std::string bytes;
    switch (readConversationFile(fileURL_, bytes)) {
    case ReadOutcome::missing:
    case ReadOutcome::empty:
        // Nothing there that a save could lose.
        unreadableFileOnDisk_ = false;
        return {};
    case ReadOutcome::failed:
        unreadableFileOnDisk_ = true;
        return {};
    case ReadOutcome::read:
        break;
    }
    auto decoded = decodeConversations(bytes);
    unreadableFileOnDisk_ = !decoded;
    if (!decoded) return {};
    return conversationsAfterLoading(std::move(*decoded));
}

bool ConversationStore::setAsideBeforeSave() const {
    const std::string base = fileURL_.string() + ".corrupt-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replace an earlier set-aside file.
        if (::renameat2(AT_FDCWD, fileURL_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == ENOENT) return true;  // gone meanwhile: nothing left to keep
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ConversationStore::save(const std::vector<Conversation>& conversations) {
    const auto bytes = encodeConversations(conversationsForSaving(conversations));
    if (!bytes) return false;
    if (unreadableFileOnDisk_) {
        if (!setAsideBeforeSave()) return false;
        unreadableFileOnDisk_ = false;
    }
    return platform::writePrivateFile(fileURL_.parent_path(), fileURL_.filename().string(), *bytes, folderCheck);
}

void ConversationStore::deleteFile() const {
    if (::unlink(fileURL_.c_str()) != 0) {
        const std::error_code error(errno, std::generic_category());
        throw std::filesystem::filesystem_error("cannot remove the conversation file", fileURL_, error);
    }
}

}  // namespace talvo
