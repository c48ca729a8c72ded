#pragma once
// The conversation file: every conversation in one JSON file, "conversations.json"
// in the "TalvoChat" folder of Application Support.
#include "TalvoChat/chat/chat_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// The file's JSON form: one compact array of conversations. Decoding is all or
// nothing; one bad value anywhere gives nothing.
std::optional<std::vector<Conversation>> decodeConversations(std::string_view bytes);
// Nothing when a value cannot be written (a date that is not a finite number).
std::optional<std::string> encodeConversations(const std::vector<Conversation>& conversations);

// What loading keeps of a decoded file: empty replies removed, conversations left
// without messages dropped, newest first (equal times keep the file's order).
std::vector<Conversation> conversationsAfterLoading(std::vector<Conversation> decoded);
// What saving writes of the in-memory list: the same pruning, in list order.
std::vector<Conversation> conversationsForSaving(const std::vector<Conversation>& conversations);

class ConversationStore {
public:
    // The standard location; makes sure the folder exists and is private (0700).
    ConversationStore();
    // Another location for the file, with the same folder rule.
    explicit ConversationStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Reads the file: missing, unreadable or undecodable gives an empty list.
    // The file itself is left as it is.
    std::vector<Conversation> load();
    // Writes the list atomically (temporary file in the same folder, fsync, rename),
    // file mode 0600. Failures leave the previous file; the result is only for tests.
    // A file that the last load could not read is first moved aside as
    // "conversations.json.corrupt-<UTC time>", so the user's data is never replaced;
    // when that move fails nothing is written.
    bool save(const std::vector<Conversation>& conversations);
    // Removes the file; the file system's error (no such file included) is thrown
    // as std::filesystem::filesystem_error.
    void deleteFile() const;

    // Application Support / "TalvoChat" / "conversations.json".
    static std::filesystem::path defaultFileURL();

private:
    bool setAsideBeforeSave() const;

    std::filesystem::path fileURL_;
    // The last load met a file it could not use; it must not be overwritten.
    bool unreadableFileOnDisk_ = false;
};

}  // namespace talvo
