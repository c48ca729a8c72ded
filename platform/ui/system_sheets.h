#pragma once
// The stand-ins for the system's share sheet, photo picker and file importer: their content
// views (shown in sheets by View::shareSheet / photosPicker / fileImporter) and the logic
// behind them, usable on its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {

// What is shared: `bytes` of `contentType`, or `text` when there are no bytes.
struct ShareItem {
    std::string text{};
    std::string bytes{};
    std::string contentType = "text/plain";
    std::string subject{};
    // The name a saved copy takes (its extension comes from the type); empty or unusable:
    // "Shared".
    std::string fileName{};
};

// The stem a saved copy of the item is named with: the file name's last part without
// its extension, when that is a plain name (no control characters, not starting with a
// dot); otherwise "Shared".
std::string sharedFileStem(const ShareItem& item);

struct FileImportResult {
    bool ok = false;
    std::string name;
    std::string bytes;
    std::string error;
};

// ---- share sheet ----

// The file extension for a content type ("png" for "image/png"; "bin" when unknown).
std::string extensionForContentType(const std::string& contentType);

struct ShareSaveResult {
    bool ok = false;
    std::filesystem::path path;  // the file written
    std::string error;           // in the language asked for
};
// Writes the item into `folder` as a new file named from its type only ("Shared.png",
// "Shared 2.png" ...), created 0600 and never replacing a file that is there.
ShareSaveResult saveSharedItem(const ShareItem& item, const std::filesystem::path& folder,
                               const std::string& language = "en");
// Puts the item on the clipboard (images as images). False when there is nothing to copy.
bool copySharedItem(const ShareItem& item);
// The user's documents folder (where "Save to Files" writes).
std::filesystem::path documentsFolder();

struct ShareSheetContent {
    ShareItem item;
    std::filesystem::path folder;  // empty: documentsFolder()
    struct State {
        std::string status;
        bool failed = false;
    };
    View body(Context& c, State& s) const;
};

// ---- photo picker ----

// Pictures are decoded only up to this many pixels (larger ones are left out).
inline constexpr std::uint64_t kMaxPicturePixels = 48'000'000;
// Files larger than this are not offered.
inline constexpr std::uint64_t kMaxPictureBytes = 50ull << 20;

// The picker shows at most this many pictures.
inline constexpr std::size_t kMaxPictures = 500;

// The readable images in a folder (not its subfolders, hidden files left out), sorted by name,
// at most kMaxPictures of them.
std::vector<std::filesystem::path> listPictures(const std::filesystem::path& folder);
// A thumbnail (JPEG, or PNG when transparent) at most `maxSide` pixels on its longer side;
// none when the file is not an image, is too large, or is unreadable.
std::optional<std::string> pictureThumbnail(const std::filesystem::path& file, int maxSide = 240);
// The user's pictures folder.
std::filesystem::path picturesFolder();

// Tapping toggles a picture in the selection; at the limit further pictures are refused.
// A limit below 1 means no limit. Returns whether the selection changed.
bool togglePictureSelection(std::vector<int>& selection, int index, int maxSelectionCount);

struct PhotoPickerContent {
    int maxSelectionCount = 1;
    std::function<void(std::vector<std::string>)> onPicked;
    std::filesystem::path folder;  // empty: picturesFolder()
    struct State {
        bool loaded = false;
        std::vector<std::filesystem::path> files;
        std::vector<std::shared_ptr<const std::string>> thumbnails;  // encoded image; null when undecodable
        std::vector<int> selection;                                   // indexes into files, in tap order
        std::string error;
    };
    View body(Context& c, State& s) const;
};

// ---- file importer ----

inline constexpr std::uint64_t kMaxImportBytes = 50ull << 20;

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    std::uint64_t size = 0;
};
// Folders first, then files, each by name; hidden entries left out. `error` is set (in the
// language asked for) when the folder cannot be read.
std::vector<FolderEntry> listFolder(const std::filesystem::path& folder, std::string* error = nullptr,
                                    const std::string& language = "en");
// Reads a chosen file; larger than `maxBytes` is an error.
FileImportResult importFile(const std::filesystem::path& file, std::uint64_t maxBytes = kMaxImportBytes,
                            const std::string& language = "en");

struct FileImporterContent {
    std::function<void(FileImportResult)> onCompletion;
    std::filesystem::path start;  // empty: the home folder
    std::uint64_t maxBytes = kMaxImportBytes;
    struct State {
        std::filesystem::path current;
        bool started = false;
        std::string error;
    };
    View body(Context& c, State& s) const;
};

}  // namespace talvo::ui
