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
#include <string_view>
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

// Why a picture (picked, pasted or dropped) cannot be attached.
enum class PictureProblem : std::uint8_t {
    notAnImage,  // no image codec reads it
    tooLarge,    // over kMaxPictureBytes, or over kMaxPicturePixels once decoded
    unreadable,  // missing, not a regular file, or refused by the system
};
// Encoded image bytes checked against the limits above, from the header alone; none: fine.
std::optional<PictureProblem> pictureProblem(std::string_view bytes);
struct PictureFile {
    std::string bytes;  // empty when there is a problem
    std::optional<PictureProblem> problem;
};
// Reads a picture file within the same limits.
PictureFile readPicture(const std::filesystem::path& file);
// The problem said in the language asked for, of the picture named `name` (a file name;
// empty: a pasted picture).
std::string pictureProblemMessage(PictureProblem problem, const std::string& name, const std::string& language = "en");
// A thumbnail (JPEG, or PNG when transparent) at most `maxSide` pixels on its longer side;
// none when the file is not an image, is too large, or is unreadable.
std::optional<std::string> pictureThumbnail(const std::filesystem::path& file, int maxSide = 240);
// The user's pictures folder.
std::filesystem::path picturesFolder();
// Where the picker opens: the pictures folder, or the home folder where that does not exist.
std::filesystem::path pickerStartFolder();
// The folders from the top of the file system down to `folder` itself, as the picker's path
// crumbs show them.
std::vector<std::filesystem::path> folderCrumbs(const std::filesystem::path& folder);

// Tapping toggles a picture in the selection; at the limit further pictures are refused.
// A limit below 1 means no limit. Returns whether the selection changed.
template <class T>
bool togglePictureSelection(std::vector<T>& selection, const T& picture, int maxSelectionCount) {
    for (auto it = selection.begin(); it != selection.end(); ++it)
        if (*it == picture) {
            selection.erase(it);
            return true;
        }
    if (maxSelectionCount == 1) {
        // One picture at a time: a tap replaces the choice.
        selection = {picture};
        return true;
    }
    if (maxSelectionCount > 1 && int(selection.size()) >= maxSelectionCount) return false;
    selection.push_back(picture);
    return true;
}

struct PhotoPickerContent {
    int maxSelectionCount = 1;
    std::function<void(std::vector<std::string>)> onPicked;
    std::filesystem::path folder;  // where it opens; empty: pickerStartFolder()
    struct State {
        std::filesystem::path current;  // the folder shown; any folder the user walks to
        bool loaded = false;            // `folders` and `files` are those of `current`
        std::vector<std::string> folders;                             // its subfolders, by name
        std::vector<std::filesystem::path> files;
        std::vector<std::shared_ptr<const std::string>> thumbnails;  // encoded image; null when undecodable
        std::vector<std::filesystem::path> selection;                // in tap order, from any folder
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
