#pragma once
// One saved design: its large preview, size, revision and pack, an edit by a sentence,
// its score and document, export in four formats to the share sheet, and deletion. It
// talks to the service directly and keeps what it loads while it is shown; the create
// store only reloads the account's design list after an edit and a deletion.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/system_sheets.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;
class TalvoAppAPI;

class DesignDetailSheet {
public:
    static constexpr std::array<const char*, 4> exportFormats{"png", "jpeg", "svg", "pdf"};

    // What the sheet loaded and is doing. Shared with the tasks of its buttons, which run
    // to their end even when the sheet has gone.
    struct Model {
        platform::Field<std::optional<DesignSummary>> design{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<std::optional<JSONValue>> document{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<bool> isLoading{true};
        platform::Field<std::optional<std::string>> error;
        platform::Field<std::string> patchText;
        platform::Field<bool> busy{false};
        platform::Field<std::optional<std::string>> notice;
        platform::Field<bool> showDocument{false};
        platform::Field<std::optional<JSONValue>> score{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<std::optional<ui::ShareItem>> exported{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<bool> showShare{false};
        // Edits and exports under way: busy holds while any runs.
        int running = 0;
        void begin();
        void end();
    };
    struct State {
        std::shared_ptr<Model> model = std::make_shared<Model>();
    };

    std::string designID;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const DesignDetailSheet&) const = default;

    // The operations, on the given client; each works on the design as it was when called.
    static platform::Task<void> load(std::shared_ptr<Model> m, TalvoAppAPI* api, std::string designID);
    static platform::Task<void> applyPatch(std::shared_ptr<Model> m, TalvoAppAPI* api, CreateStore* create);
    static platform::Task<void> loadScore(std::shared_ptr<Model> m, TalvoAppAPI* api);
    static platform::Task<void> exportDesign(std::shared_ptr<Model> m, TalvoAppAPI* api, std::string format);
    // True when the design is gone (the sheet then closes); a failure stays in `error`.
    static platform::Task<bool> deleteDesign(std::shared_ptr<Model> m, TalvoAppAPI* api, CreateStore* create);

    // What an export of the format is asked for and shared as.
    static std::string mediaType(const std::string& format);
    // The name a shared export takes: the design's title (or "Design"), no path characters.
    static std::string exportFileName(const DesignSummary& design, const std::string& format);
    static bool canPatch(const Model& m);

private:
    ui::View content(ui::Context& c, State& s) const;
    ui::View designView(ui::Context& c, State& s, const DesignSummary& design) const;
    ui::View preview(const DesignSummary& design) const;
    ui::View tagRow(const DesignSummary& design) const;
    ui::View editRow(ui::Context& c, State& s) const;
    ui::View actionRow(ui::Context& c, State& s) const;
    ui::View scoreCard(ui::Context& c, const JSONValue& score) const;
};

}  // namespace talvo
