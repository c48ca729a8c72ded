#pragma once
// One published project's public page: cover, tags, title, creator, links, social bar,
// downloads, description, screenshots, files, versions, comments, and the report sheet.
// It talks to the service client directly and keeps what it loads while it is shown;
// after every change it reloads the whole project instead of changing it locally.
//
// Loads carry a generation, so an older answer never replaces a newer one. A failure while
// the project is shown appears as a banner that can be put away; the next load clears it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/explore_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

// The page's state, shared with the tasks its buttons start: they may end after the page went.
struct PublicProjectPage {
    template <class T> using Field = platform::Field<T>;

    PublicProjectPage(std::string handle, std::string slug, TalvoAppAPI& api);

    const std::string handle;
    const std::string slug;
    TalvoAppAPI& api;

    Field<std::optional<PublicProjectEnvelope>> envelope;
    Field<bool> isLoading{true};
    Field<std::optional<std::string>> error;
    Field<bool> actionBusy{false};  // a like or a comment is on its way
    Field<std::string> comment;
    Field<std::string> reportReason{"spam"};
    Field<std::string> reportNote;
    Field<bool> showReportSheet{false};

    // Each takes the page's own pointer so that the work keeps the state alive.
    static platform::Task<void> load(std::shared_ptr<PublicProjectPage> page);
    static platform::Task<void> like(std::shared_ptr<PublicProjectPage> page, bool signedIn);
    static platform::Task<void> toggleFollow(std::shared_ptr<PublicProjectPage> page, std::string creator);
    static platform::Task<void> postComment(std::shared_ptr<PublicProjectPage> page);
    static platform::Task<void> moderate(std::shared_ptr<PublicProjectPage> page, ProjectComment comment, std::string action);
    static platform::Task<void> submitReport(std::shared_ptr<PublicProjectPage> page);

    std::optional<PublicProject> project() const;

private:
    std::uint64_t loadGeneration_ = 0;
};

class PublicProjectView {
public:
    std::string handle;
    std::string slug;

    struct State {
        std::shared_ptr<PublicProjectPage> page;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const PublicProjectView&) const = default;

    struct ReleaseKind {
        std::string label;
        std::string symbol;
    };
    static ReleaseKind releaseKindLabel(const std::string& releaseKind, ResolvedLanguage language);
    // The primary download, else the first file, else none.
    static std::optional<PublicFile> downloadFile(const PublicProject& project);
    static std::string downloadTitle(const PublicFile& file, ResolvedLanguage language);
    // "—" below one byte, "N B" below a kilobyte, the byte-count formatter above.
    static std::string fileSizeText(std::optional<std::int64_t> size);
    // The description when present (even empty), else the summary.
    static std::string descriptionText(const PublicProject& project);
    // Who may see the follow button, the composer and the comment menu entries.
    static bool showsFollow(const PublicProjectEnvelope& envelope, bool signedIn);
    struct CommentPermissions {
        bool delete_ = false;
        bool hide = false;
    };
    static CommentPermissions commentPermissions(const ProjectComment& comment, const PublicProjectEnvelope& envelope,
                                                 bool signedIn, bool admin);
    static std::string authorText(const ProjectComment& comment);
    static bool canSend(const PublicProjectPage& page);

    struct ReportReason {
        std::string value;
        std::string english;
        std::string arabic;
    };
    static const std::vector<ReportReason>& reportReasons();

private:
    ui::View content(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View header(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View tagRow(ui::Context& c, const PublicProject& project) const;
    ui::View creatorRow(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View metaRow(ui::Context& c, const PublicProject& project) const;
    ui::View socialBar(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View actionButtons(ui::Context& c, const PublicProject& project) const;
    ui::View descriptionCard(const PublicProject& project) const;
    ui::View screenshots(ui::Context& c, const PublicProject& project) const;
    ui::View filesCard(ui::Context& c, const PublicProject& project) const;
    ui::View versionsCard(ui::Context& c, const std::vector<ProjectVersion>& versions) const;
    ui::View commentsCard(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View composer(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
    ui::View commentRow(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page, const ProjectComment& comment) const;
    ui::View reportSheet(ui::Context& c, const std::shared_ptr<PublicProjectPage>& page) const;
};

// The report sheet's content, presented by the page.
struct ProjectReportSheet {
    std::shared_ptr<PublicProjectPage> page;
    ui::View body(ui::Context& c) const;
    bool operator==(const ProjectReportSheet&) const = default;
};

}  // namespace talvo
