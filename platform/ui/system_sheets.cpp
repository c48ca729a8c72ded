// The stand-in share sheet, photo picker and file importer.
#include "platform/ui/system_sheets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "platform/async/task.h"
#include "platform/ui/bidi.h"
#include "platform/ui/binding.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"

namespace talvo::ui {
namespace {

namespace fs = std::filesystem;

std::string tr(const std::string& lang, const char* en, const char* ar) { return lang == "ar" ? ar : en; }

const Color kSheetBackground = Color::dynamic(Color::rgb255(242, 242, 247), Color::rgb255(28, 28, 30));
const Color kRowBackground = Color::dynamic(Color::white, Color::rgb255(44, 44, 46));
const Color kPlaceholder = Color::dynamic(Color::rgb255(229, 229, 234), Color::rgb255(58, 58, 60));

struct UndimmedStyle {
    View makeBody(const ButtonConfiguration& c) const { return c.labelView().opacity(c.isPressed ? 0.6 : 1); }
};

std::string lower(std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string sizeText(std::uint64_t bytes, const std::string& lang) {
    char buf[32];
    if (bytes < 1024) return std::to_string(bytes) + tr(lang, " bytes", " بايت");
    if (bytes < (1ull << 20)) {
        std::snprintf(buf, sizeof buf, "%.0f", double(bytes) / 1024);
        return buf + tr(lang, " KB", " ك.ب");
    }
    std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / double(1ull << 20));
    return buf + tr(lang, " MB", " م.ب");
}

// At most `n` bytes of `s`, cut at a character boundary.
std::string utf8Prefix(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n) + "…";
}

fs::path standardFolder(QStandardPaths::StandardLocation where) {
    const QString p = QStandardPaths::writableLocation(where);
    if (p.isEmpty()) return {};
    return fs::path(p.toStdString());
}

// A full-width row of a sheet's list.
View sheetRow(const std::string& symbol, Color iconColor, View title, View trailing = EmptyView()) {
    return HStack(VAlign::center, 12, {
               Image(Symbol{symbol}).font(Font::system(17, Weight::medium)).foregroundStyle(iconColor).frame(26, 26),
               std::move(title),
               Spacer(),
               std::move(trailing),
           })
        .padding(Edges::horizontal, 16)
        .frame({.maxWidth = Infinity, .minHeight = 48})
        .contentShape(Rectangle());
}

View sheetHeader(View leading, std::string title, View trailing) {
    return ZStack({
               Text(std::move(title)).font(Font::headline()).lineLimit(1).padding(Edges::horizontal, 90),
               HStack(VAlign::center, 0, {std::move(leading), Spacer(), std::move(trailing)}),
           })
        .padding(Edges::horizontal, 16)
        .frame({.maxWidth = Infinity, .minHeight = 52});
}

// Writes all of `data` to a file descriptor.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// Reads a regular file of at most `maxBytes`; `tooLarge` tells that it was over.
std::optional<std::string> readCapped(const fs::path& file, std::uint64_t maxBytes, bool* tooLarge, bool* notAFile) {
    *tooLarge = false;
    *notAFile = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *notAFile = true;
        ::close(fd);
        return std::nullopt;
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        *tooLarge = true;
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
        // The file may have grown since it was measured.
        if (out.size() > maxBytes) {
            *tooLarge = true;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

// ---- share sheet ----

std::string extensionForContentType(const std::string& contentType) {
    static const std::map<std::string, std::string> kTable = {
        {"text/plain", "txt"},         {"text/markdown", "md"},       {"text/html", "html"},
        {"text/csv", "csv"},           {"text/xml", "xml"},           {"application/xml", "xml"},
        {"application/json", "json"},  {"application/pdf", "pdf"},   {"application/zip", "zip"},
        {"image/png", "png"},          {"image/jpeg", "jpg"},         {"image/jpg", "jpg"},
        {"image/gif", "gif"},          {"image/webp", "webp"},        {"image/heic", "heic"},
        {"image/svg+xml", "svg"},      {"audio/mpeg", "mp3"},         {"audio/mp4", "m4a"},
        {"audio/m4a", "m4a"},          {"audio/wav", "wav"},          {"video/mp4", "mp4"},
    };
    std::string t = lower(contentType);
    if (auto semi = t.find(';'); semi != std::string::npos) t.resize(semi);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
    auto it = kTable.find(t);
    return it == kTable.end() ? "bin" : it->second;
}

std::string sharedFileStem(const ShareItem& item) {
    std::string name = item.fileName;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    const bool plain = !name.empty() && name.front() != '.' && name.size() <= 120 &&
                       std::none_of(name.begin(), name.end(), [](char ch) {
                           return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
                       });
    return plain ? name : std::string("Shared");
}

ShareSaveResult saveSharedItem(const ShareItem& item, const fs::path& folder, const std::string& lang) {
    ShareSaveResult r;
    const std::string& data = item.bytes.empty() ? item.text : item.bytes;
    if (data.empty()) {
        r.error = tr(lang, "There is nothing to save.", "لا يوجد ما يُحفظ.");
        return r;
    }
    std::error_code ec;
    if (folder.empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))) {
        r.error = tr(lang, "The Files folder is not available.", "مجلد الملفات غير متاح.");
        return r;
    }
    // The item's own name (or "Shared") with the type's extension; a file already there is
    // never replaced.
    const std::string ext = extensionForContentType(item.contentType);
    const std::string stem = sharedFileStem(item);
    for (int n = 1; n <= 9999; ++n) {
        const std::string name = (n == 1 ? stem : stem + " " + std::to_string(n)) + "." + ext;
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            r.error = tr(lang, "The file could not be saved.", "تعذّر حفظ الملف.");
            return r;
        }
        const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!ok || !closed) {
            ::unlink(path.c_str());
            r.error = tr(lang, "The file could not be saved.", "تعذّر حفظ الملف.");
            return r;
        }
        r.ok = true;
        r.path = path;
        return r;
    }
    r.error = tr(lang, "There are too many shared files in the folder.", "في المجلد ملفات مشتركة كثيرة جداً.");
    return r;
}

bool copySharedItem(const ShareItem& item) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    const std::string type = lower(item.contentType);
    if (!item.bytes.empty() && type.rfind("image/", 0) == 0) {
        QImage img;
        if (img.loadFromData(QByteArray::fromStdString(item.bytes))) {
            cb->setImage(img);
            return true;
        }
    }
    const std::string& data = item.bytes.empty() ? item.text : item.bytes;
    if (data.empty()) return false;
    const bool textual = item.bytes.empty() || type.rfind("text/", 0) == 0 || type == "application/json";
    if (textual) {
        cb->setText(QString::fromStdString(data));
        return true;
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(item.contentType), QByteArray::fromStdString(data));
    cb->setMimeData(mime);
    return true;
}

fs::path documentsFolder() { return standardFolder(QStandardPaths::DocumentsLocation); }

View ShareSheetContent::body(Context& c, State& s) const {
    const std::string& lang = c.language();
    const Environment& env = c.environment();
    const bool image = lower(item.contentType).rfind("image/", 0) == 0 && !item.bytes.empty();
    View preview = image ? Image(ImageBytes{std::make_shared<const std::string>(item.bytes)}, {.resizable = true, .contentMode = ContentMode::fill})
                               .frame(52, 52).clipShape(RoundedRectangle(10, RoundedCornerStyle::continuous))
                         : Image(Symbol{"doc.text"}).font(Font::system(24)).foregroundStyle(Color::secondary)
                               .frame(52, 52).background(kPlaceholder, RoundedRectangle(10, RoundedCornerStyle::continuous));
    std::string title = item.subject;
    if (title.empty()) {
        if (image) title = tr(lang, "Image", "صورة");
        else if (item.bytes.empty()) title = utf8Prefix(item.text, 200);
        else title = tr(lang, "File", "ملف");
    }
    const std::string detail = sharedFileStem(item) + "." + extensionForContentType(item.contentType) + " · " +
                               sizeText((item.bytes.empty() ? item.text : item.bytes).size(), lang);
    EnvironmentAction dismiss = env.dismiss;
    auto header = HStack(VAlign::center, 12, {
        preview,
        VStack(HAlign::leading, 3, {
            Text(title).font(Font::system(15, Weight::semibold)).lineLimit(2),
            Text(detail).font(Font::footnote()).foregroundStyle(Color::secondary).lineLimit(1),
        }),
        Spacer(),
        Button(Image(Symbol{"xmark"}).font(Font::system(13, Weight::bold)).foregroundStyle(Color::secondary)
                   .frame(30, 30).background(kPlaceholder, Circle()),
               [dismiss] { dismiss(); })
            .buttonStyle(ButtonStyle::plain()).accessibilityLabel(tr(lang, "Close", "إغلاق")),
    }).padding(16);

    ShareItem it = item;
    fs::path target = folder.empty() ? documentsFolder() : folder;
    std::string language = lang;
    auto copy = Button(sheetRow("doc.on.doc", env.tint, Text(tr(lang, "Copy", "نسخ"))),
                       [&s, it, language] {
                           const bool ok = copySharedItem(it);
                           s.failed = !ok;
                           s.status = ok ? tr(language, "Copied", "تم النسخ") : tr(language, "There is nothing to copy.", "لا يوجد ما يُنسخ.");
                       })
                    .buttonStyle(UndimmedStyle{});
    auto save = Button(sheetRow("folder", env.tint, Text(tr(lang, "Save to Files", "حفظ في الملفات"))),
                       [&s, it, target, language] {
                           auto r = saveSharedItem(it, target, language);
                           s.failed = !r.ok;
                           s.status = r.ok ? tr(language, "Saved as ", "حُفظ باسم ") + r.path.filename().string() : r.error;
                       })
                    .buttonStyle(UndimmedStyle{});
    std::vector<View> kids = {
        header,
        VStack(HAlign::leading, 0, {copy, Divider().padding(Edge::leading, 54), save})
            .background(kRowBackground, RoundedRectangle(12, RoundedCornerStyle::continuous))
            .padding(Edges::horizontal, 16),
    };
    if (!s.status.empty())
        kids.push_back(HStack(VAlign::center, 6, {
                           Image(Symbol{s.failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"})
                               .foregroundStyle(s.failed ? Color::red : Color::green),
                           Text(s.status).font(Font::footnote()).foregroundStyle(s.failed ? Color::red : Color::secondary),
                       })
                           .padding(Edges::horizontal, 20)
                           .accessibilityIdentifier("share.status"));
    kids.push_back(Spacer());
    return VStack(HAlign::leading, 12, std::move(kids)).frame({.maxWidth = Infinity, .maxHeight = Infinity})
        .background(Fill(kSheetBackground).ignoresSafeArea());
}

// ---- photo picker ----

fs::path picturesFolder() { return standardFolder(QStandardPaths::PicturesLocation); }

fs::path pickerStartFolder() {
    std::error_code ec;
    if (const fs::path pictures = picturesFolder(); !pictures.empty() && fs::is_directory(pictures, ec)) return pictures;
    return fs::path(QDir::homePath().toStdString());
}

std::vector<fs::path> folderCrumbs(const fs::path& folder) {
    std::vector<fs::path> crumbs;
    fs::path at = folder.lexically_normal();
    if (!at.has_filename() && at != at.root_path()) at = at.parent_path();  // "a/b/" is "a/b"
    for (;;) {
        crumbs.push_back(at);
        if (!at.has_parent_path() || at.parent_path() == at) break;
        at = at.parent_path();
    }
    std::reverse(crumbs.begin(), crumbs.end());
    return crumbs;
}

std::optional<PictureProblem> pictureProblem(std::string_view bytes) {
    if (bytes.size() > kMaxPictureBytes) return PictureProblem::tooLarge;
    QByteArray raw = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer in(&raw);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    if (bytes.empty() || !reader.canRead()) return PictureProblem::notAnImage;
    // The header tells the size: a picture too large to decode is refused before decoding.
    const QSize size = reader.size();
    if (size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > kMaxPicturePixels)
        return PictureProblem::tooLarge;
    return std::nullopt;
}

PictureFile readPicture(const fs::path& file) {
    PictureFile r;
    bool tooLarge = false, notAFile = false;
    std::optional<std::string> bytes = readCapped(file, kMaxPictureBytes, &tooLarge, &notAFile);
    if (!bytes) {
        r.problem = tooLarge ? PictureProblem::tooLarge : PictureProblem::unreadable;
        return r;
    }
    r.problem = pictureProblem(*bytes);
    if (!r.problem) r.bytes = std::move(*bytes);
    return r;
}

std::string pictureProblemMessage(PictureProblem problem, const std::string& name, const std::string& lang) {
    if (name.empty()) {
        if (problem == PictureProblem::tooLarge)
            return tr(lang, "The pasted picture is too large to attach.", "الصورة الملصقة أكبر من أن تُرفق.");
        return tr(lang, "The pasted picture could not be read.", "تعذّرت قراءة الصورة الملصقة.");
    }
    const std::string shown = outsideText(name);
    switch (problem) {
        case PictureProblem::notAnImage:
            return lang == "ar" ? "الملف «" + shown + "» ليس صورة." : "“" + shown + "” is not a picture.";
        case PictureProblem::tooLarge:
            return lang == "ar" ? "الملف «" + shown + "» أكبر من أن يُرفق." : "“" + shown + "” is too large to attach.";
        case PictureProblem::unreadable: break;
    }
    return lang == "ar" ? "تعذّرت قراءة الملف «" + shown + "»." : "“" + shown + "” could not be read.";
}

std::vector<fs::path> listPictures(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        if (it->file_size(sec) > kMaxPictureBytes || sec) continue;
        QImageReader reader(QString::fromStdString(p.string()));
        if (reader.canRead()) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    if (out.size() > kMaxPictures) out.resize(kMaxPictures);
    return out;
}

std::optional<std::string> pictureThumbnail(const fs::path& file, int maxSide) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // The pixel count is checked before decoding, so a huge image costs nothing.
    if (std::uint64_t(size.width()) * std::uint64_t(size.height()) > kMaxPicturePixels) return std::nullopt;
    const int side = std::max(1, maxSide);
    if (size.width() > side || size.height() > side) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // Photos keep small as JPEG; pictures with transparency stay PNG.
    const bool alpha = img.hasAlphaChannel();
    if (!img.save(&buf, alpha ? "PNG" : "JPEG", alpha ? -1 : 85)) return std::nullopt;
    return out.toStdString();
}

namespace {

struct PictureScan {
    std::vector<std::string> folders;
    std::vector<fs::path> files;
    std::vector<std::shared_ptr<const std::string>> thumbnails;
};

platform::Task<void> scanPictures(PhotoPickerContent::State* s, detail::Element* self, std::weak_ptr<int> alive,
                                  fs::path folder) {
    auto work = [folder] {
        PictureScan scan;
        for (const FolderEntry& e : listFolder(folder))
            if (e.isFolder) scan.folders.push_back(e.name);
        scan.files = listPictures(folder);
        for (const auto& f : scan.files) {
            auto t = pictureThumbnail(f);
            scan.thumbnails.push_back(t ? std::make_shared<const std::string>(std::move(*t)) : nullptr);
        }
        return scan;
    };
    PictureScan scan = co_await platform::runInBackground(std::move(work));
    // A folder left while it was read keeps nothing of it.
    if (alive.expired() || s->current != folder) co_return;
    s->folders = std::move(scan.folders);
    s->files = std::move(scan.files);
    s->thumbnails = std::move(scan.thumbnails);
    s->loaded = true;
    Context(self).invalidate();
}

// Shows another folder; the pictures chosen elsewhere stay chosen.
void openFolder(PhotoPickerContent::State& s, fs::path folder) {
    s.current = std::move(folder);
    s.loaded = false;
    s.error.clear();
}

std::string crumbName(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name.empty() ? folder.string() : name;
}

// The path from the top of the file system to the folder shown, each folder above it a button.
View pathCrumbs(PhotoPickerContent::State& s, const std::string& lang, Color tint) {
    const std::vector<fs::path> crumbs = folderCrumbs(s.current);
    std::vector<View> items;
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const bool last = i + 1 == crumbs.size();
        const std::string name = crumbName(crumbs[i]);
        if (i > 0)
            items.push_back(Image(Symbol{"chevron.forward"}).font(Font::system(10, Weight::semibold))
                                .foregroundStyle(Color::tertiary).accessibilityHidden(true));
        if (last) {
            items.push_back(Text(outsideText(name)).font(Font::system(14, Weight::semibold)).lineLimit(1)
                                .accessibilityLabel(name).accessibilityAddTraits(AccessibilityTrait::isHeader));
            continue;
        }
        const fs::path target = crumbs[i];
        items.push_back(Button(Text(outsideText(name)).font(Font::system(14)).foregroundStyle(tint).lineLimit(1),
                               [&s, target] { openFolder(s, target); })
                            .buttonStyle(UndimmedStyle{})
                            .accessibilityLabel(name)
                            .accessibilityValue(tr(lang, "Folder above", "مجلد أعلى")));
    }
    return ScrollView(Axes::horizontal, HStack(VAlign::center, 6, std::move(items)).padding(Edges::horizontal, 16))
        .scrollIndicators(Visibility::hidden)
        .defaultScrollAnchor(UnitPoint::trailing)
        .frame({.height = 30})
        .padding(Edge::bottom, 6)
        .accessibilityIdentifier("picker.path");
}

// A square of the grid for a folder: the one above (`up`) or one inside the folder shown.
View folderCell(PhotoPickerContent::State& s, fs::path target, const std::string& title, std::string label, bool up,
                Color tint) {
    auto cell = ZStack({
                    Fill(kPlaceholder),
                    VStack(HAlign::center, 6, {
                        Image(Symbol{up ? "arrow.up" : "folder.fill"}).font(Font::system(30)).foregroundStyle(tint),
                        Text(outsideText(title)).font(Font::footnote()).foregroundStyle(Color::primary).lineLimit(2)
                            .truncationMode(TruncationMode::middle).multilineTextAlignment(TextAlignment::center),
                    }).padding(8),
                })
                    .aspectRatio(1, false)
                    .clipped()
                    .contentShape(Rectangle());
    return Button(cell, [&s, target = std::move(target)] { openFolder(s, target); })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityLabel(std::move(label));
}

View pictureCell(PhotoPickerContent::State& s, std::size_t i, int limit, Color tint) {
    const auto& thumb = s.thumbnails[i];
    const fs::path file = s.files[i];
    auto at = std::find(s.selection.begin(), s.selection.end(), file);
    const bool selected = at != s.selection.end();
    View image = thumb ? Image(ImageBytes{thumb}, {.resizable = true, .contentMode = ContentMode::fill})
                       : View(Image(Symbol{"photo"}).foregroundStyle(Color::tertiary));
    View badge = selected
        ? (limit == 1 ? View(Image(Symbol{"checkmark"}).font(Font::system(11, Weight::bold)))
                      : Text(std::to_string(at - s.selection.begin() + 1)).font(Font::system(12, Weight::bold)))
              .foregroundStyle(Color::white).frame(22, 22).background(Circle().fill(tint))
              .overlay(Circle().stroke(Color::white, 1.5))
        : Circle().stroke(Color::white, 1.5).frame(22, 22).background(Circle().fill(Color::black.opacity(0.15)));
    auto cell = ZStack(Alignment::bottomTrailing, {
                    Fill(kPlaceholder),
                    image,
                    Fill(Color::white.opacity(selected ? 0.2 : 0)),
                    badge.padding(5),
                })
                    .aspectRatio(1, false)
                    .clipped()
                    .contentShape(Rectangle());
    View picture = Button(cell, [&s, file, limit] {
                       s.error.clear();
                       togglePictureSelection(s.selection, file, limit);
                   })
                       .buttonStyle(ButtonStyle::plain())
                       .accessibilityLabel(file.filename().string());
    return selected ? picture.accessibilityAddTraits(AccessibilityTrait::isSelected) : picture;
}

// The folder above, the folders inside and the pictures, in one grid.
View folderGrid(PhotoPickerContent::State& s, const std::string& lang, int limit, Color tint) {
    std::vector<View> cells;
    if (s.current.has_parent_path() && s.current.parent_path() != s.current) {
        const fs::path parent = s.current.parent_path();
        cells.push_back(folderCell(s, parent, crumbName(parent), tr(lang, "Up to ", "إلى المجلد الأعلى ") + crumbName(parent),
                                   true, tint)
                            .id("picker.up"));
    }
    for (const std::string& name : s.folders)
        cells.push_back(folderCell(s, s.current / name, name, name, false, tint).id(Id("folder:" + name)));
    for (std::size_t i = 0; i < s.files.size(); ++i) cells.push_back(pictureCell(s, i, limit, tint).id(int(i)));
    std::vector<View> content = {LazyVGrid({GridItem::flexible(), GridItem::flexible(), GridItem::flexible()}, 2,
                                           std::move(cells))};
    if (s.files.empty())
        content.push_back(VStack(HAlign::center, 8, {
                              Image(Symbol{"photo.on.rectangle.angled"}).font(Font::system(40)).foregroundStyle(Color::tertiary),
                              Text(tr(lang, "No Photos", "لا توجد صور")).font(Font::headline()),
                              Text(tr(lang, "Pictures in this folder appear here.", "تظهر هنا الصور الموجودة في هذا المجلد."))
                                  .font(Font::footnote()).foregroundStyle(Color::secondary)
                                  .multilineTextAlignment(TextAlignment::center),
                          }).padding(24).frame({.maxWidth = Infinity}));
    // Each folder is shown from its top.
    return ScrollView(VStack(HAlign::center, 0, std::move(content))).id(Id(s.current.string()));
}

}  // namespace

View PhotoPickerContent::body(Context& c, State& s) const {
    const std::string& lang = c.language();
    const Environment& env = c.environment();
    EnvironmentAction dismiss = env.dismiss;
    const int limit = maxSelectionCount;
    if (s.current.empty()) s.current = folder.empty() ? pickerStartFolder() : folder;

    auto cancel = Button(Text(tr(lang, "Cancel", "إلغاء")), [dismiss] { dismiss(); });
    const std::vector<fs::path> chosen = s.selection;
    auto onPickedFn = onPicked;
    std::string language = lang;
    auto add = Button(Text(tr(lang, "Add", "إضافة")).font(Font::system(17, Weight::semibold)),
                      [&s, chosen, onPickedFn, dismiss, language] {
                          std::vector<std::string> images;
                          for (const auto& f : chosen)
                              if (PictureFile read = readPicture(f); !read.problem) images.push_back(std::move(read.bytes));
                          if (images.size() != chosen.size()) {
                              s.error = tr(language, "Some photos could not be read.", "تعذّرت قراءة بعض الصور.");
                              if (images.empty()) return;
                          }
                          if (onPickedFn) onPickedFn(std::move(images));
                          dismiss();
                      })
                   .disabled(s.selection.empty());
    std::string title = tr(lang, "Photos", "الصور");
    if (limit > 1 && !s.selection.empty())
        title = std::to_string(s.selection.size()) + tr(lang, " of ", " من ") + std::to_string(limit);

    std::vector<View> kids = {sheetHeader(cancel, title, add), pathCrumbs(s, lang, env.tint)};
    if (!s.loaded) {
        kids.push_back(Spacer());
        kids.push_back(ProgressView().frame({.maxWidth = Infinity}));
        kids.push_back(Spacer());
    } else {
        kids.push_back(folderGrid(s, lang, limit, env.tint));
    }
    if (!s.error.empty())
        kids.push_back(Text(s.error).font(Font::footnote()).foregroundStyle(Color::red).padding(12));

    detail::Element* self = c.element();
    std::weak_ptr<int> alive = self->life;
    const fs::path where = s.current;
    State* state = &s;
    return VStack(HAlign::center, 0, std::move(kids))
        .frame({.maxWidth = Infinity, .maxHeight = Infinity})
        .background(Fill(kSheetBackground).ignoresSafeArea())
        .task(AnyValue(where.string()), [state, self, alive, where] { return scanPictures(state, self, alive, where); });
}

// ---- file importer ----

std::vector<FolderEntry> listFolder(const fs::path& folder, std::string* error, const std::string& lang) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (error) *error = tr(lang, "This folder cannot be opened.", "لا يمكن فتح هذا المجلد.");
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code sec;
        FolderEntry e;
        e.name = name;
        e.isFolder = it->is_directory(sec);
        if (!e.isFolder) {
            if (!it->is_regular_file(sec)) continue;
            e.size = it->file_size(sec);
        }
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        const std::string la = lower(a.name), lb = lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    if (error) error->clear();
    return out;
}

FileImportResult importFile(const fs::path& file, std::uint64_t maxBytes, const std::string& lang) {
    FileImportResult r;
    r.name = file.filename().string();
    bool tooLarge = false, notAFile = false;
    auto bytes = readCapped(file, maxBytes, &tooLarge, &notAFile);
    if (bytes) {
        r.ok = true;
        r.bytes = std::move(*bytes);
    } else if (tooLarge) {
        r.error = tr(lang, "The file is larger than ", "الملف أكبر من ") + sizeText(maxBytes, lang) + ".";
    } else if (notAFile) {
        r.error = tr(lang, "This is not a file that can be imported.", "هذا ليس ملفاً يمكن استيراده.");
    } else {
        r.error = tr(lang, "The file could not be read.", "تعذّرت قراءة الملف.");
    }
    return r;
}

View FileImporterContent::body(Context& c, State& s) const {
    const std::string& lang = c.language();
    const Environment& env = c.environment();
    if (!s.started) {
        s.started = true;
        s.current = start.empty() ? fs::path(QDir::homePath().toStdString()) : start;
    }
    EnvironmentAction dismiss = env.dismiss;
    std::string listError;
    const std::vector<FolderEntry> entries = listFolder(s.current, &listError, lang);

    auto cancel = Button(Text(tr(lang, "Cancel", "إلغاء")), [dismiss] { dismiss(); });
    std::string folderName = s.current.filename().string();
    if (folderName.empty()) folderName = s.current.string();
    std::vector<View> kids = {sheetHeader(cancel, tr(lang, "Choose a File", "اختر ملفاً"), EmptyView())};
    kids.push_back(HStack(VAlign::center, 6, {
                       Image(Symbol{"folder.fill"}).foregroundStyle(env.tint),
                       Text(folderName).font(Font::subheadline()).foregroundStyle(Color::secondary).lineLimit(1)
                           .truncationMode(TruncationMode::middle),
                   }).padding(Edges::horizontal, 16).padding(Edge::bottom, 8).accessibilityIdentifier("importer.folder"));

    std::vector<View> rows;
    if (s.current.has_parent_path() && s.current.parent_path() != s.current) {
        rows.push_back(Button(sheetRow("chevron.backward", env.tint, Text(tr(lang, "Back", "رجوع")).foregroundStyle(env.tint)),
                              [&s] {
                                  s.current = s.current.parent_path();
                                  s.error.clear();
                              })
                           .buttonStyle(UndimmedStyle{})
                           .accessibilityIdentifier("importer.back"));
    }
    auto complete = onCompletion;
    const std::uint64_t cap = maxBytes;
    std::string language = lang;
    for (const auto& e : entries) {
        if (!rows.empty()) rows.push_back(Divider().padding(Edge::leading, 54));
        const std::string name = e.name;
        if (e.isFolder) {
            rows.push_back(Button(sheetRow("folder.fill", env.tint, Text(name).lineLimit(1),
                                           Image(Symbol{"chevron.forward"}).font(Font::system(13, Weight::semibold))
                                               .foregroundStyle(Color::tertiary)),
                                  [&s, name] {
                                      s.current /= name;
                                      s.error.clear();
                                  })
                               .buttonStyle(UndimmedStyle{})
                               .accessibilityLabel(name));
        } else {
            fs::path file = s.current / name;
            rows.push_back(Button(sheetRow("doc", Color::grayColor, Text(name).lineLimit(1).truncationMode(TruncationMode::middle),
                                           Text(sizeText(e.size, lang)).font(Font::footnote()).foregroundStyle(Color::secondary)),
                                  [file, cap, language, complete, dismiss] {
                                      FileImportResult r = importFile(file, cap, language);
                                      if (complete) complete(std::move(r));
                                      dismiss();
                                  })
                               .buttonStyle(UndimmedStyle{})
                               .accessibilityLabel(name));
        }
    }
    std::vector<View> body;
    if (!rows.empty())
        body.push_back(VStack(HAlign::leading, 0, std::move(rows))
                           .background(kRowBackground, RoundedRectangle(12, RoundedCornerStyle::continuous))
                           .padding(Edges::horizontal, 16));
    const std::string shownError = !listError.empty() ? listError : s.error;
    if (!shownError.empty())
        body.push_back(Text(shownError).font(Font::footnote()).foregroundStyle(Color::red).padding(Edges::horizontal, 20)
                           .accessibilityIdentifier("importer.error"));
    else if (entries.empty())
        body.push_back(Text(tr(lang, "This folder is empty.", "هذا المجلد فارغ.")).font(Font::footnote())
                           .foregroundStyle(Color::secondary).frame({.maxWidth = Infinity}).padding(20));
    // Each folder is a list of its own, from its top: kept from the folder before, the scroll
    // offset left Back out of sight.
    kids.push_back(ScrollView(VStack(HAlign::leading, 12, std::move(body)).padding(Edge::bottom, 24)).id(Id(s.current.string())));
    return VStack(HAlign::leading, 0, std::move(kids))
        .frame({.maxWidth = Infinity, .maxHeight = Infinity})
        .background(Fill(kSheetBackground).ignoresSafeArea());
}

// ---- presenting ----

namespace {

// Dismissing a sheet (dragging it down, its own buttons) clears the flag.
View presentSheet(const View& base, Binding<bool> isPresented, View content,
                  std::vector<PresentationDetent> detents = {PresentationDetent::large}) {
    View shown = content.presentationDetents(std::move(detents));
    return base.sheet(std::move(isPresented), [shown] { return shown; });
}

}  // namespace

View View::shareSheet(Binding<bool> isPresented, ShareItem item) const {
    return presentSheet(*this, std::move(isPresented), View(ShareSheetContent{std::move(item), {}}),
                        {PresentationDetent::medium, PresentationDetent::large});
}

View View::photosPicker(Binding<bool> isPresented, int maxSelectionCount,
                        std::function<void(std::vector<std::string>)> onPicked) const {
    return presentSheet(*this, std::move(isPresented), View(PhotoPickerContent{maxSelectionCount, std::move(onPicked), {}}));
}

View View::fileImporter(Binding<bool> isPresented, std::function<void(FileImportResult)> onCompletion) const {
    return presentSheet(*this, std::move(isPresented), View(FileImporterContent{std::move(onCompletion), {}, kMaxImportBytes}));
}

}  // namespace talvo::ui
