#pragma once
// The conversation file: every conversation in one JSON file, "conversations.json"
// in the "TalvoChat" folder of Application Support.
#include "TalvoChat/chat/chat_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Used by one thread at a time: the chat store saves on its save thread and waits for its
// saves before it loads or removes the file.
class ConversationStore {
public:
    // The standard location; makes sure the folder exists and is private (0700).
    ConversationStore();
    // Another location for the file, with the same folder rule.
    explicit ConversationStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Reads the file: missing, unreadable or undecodable gives an empty list. Every message
    // is checked, but a conversation's messages may stay in the file's form until first
    // used (see ConversationMessages); a save writes them as read. A file that
    // is there but cannot be used is moved aside at once as
    // "conversations.json.corrupt-<UTC time>", so the user's data is never replaced and
    // can be named to them (takeSetAsideFile).
    std::vector<Conversation> load();
    // Writes the list atomically (temporary file in the same folder, fsync, rename),
    // file mode 0600. Failures leave the previous file; saveError() says why. A file
    // that the last load could not read nor move aside is moved aside first; when that
    // move fails nothing is written.
    bool save(const std::vector<Conversation>& conversations);
    // Why the last save wrote nothing (the system's error: ENOSPC for a full disk, EROFS
    // or EACCES for a folder that cannot be written); none after a save that wrote.
    const std::error_code& saveError() const { return saveError_; }
    // Where an unusable file was moved aside, once: the first call after the move tells
    // it, later ones nothing.
    std::optional<std::filesystem::path> takeSetAsideFile();
    // Removes the file; the file system's error (no such file included) is thrown
    // as std::filesystem::filesystem_error.
    void deleteFile() const;

    // Application Support / "TalvoChat" / "conversations.json".
    static std::filesystem::path defaultFileURL();

private:
    // Moves the unusable file aside; false (and the error in saveError_) when it stays.
    bool setAside();

    std::filesystem::path fileURL_;
    // The last load met a file it could not use and could not move aside; it must not be
    // overwritten.
    bool unreadableFileOnDisk_ = false;
    std::optional<std::filesystem::path> setAsideFile_;
    std::error_code saveError_;
};

}  // namespace talvo
