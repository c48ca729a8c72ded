#pragma once
// The MCP connections screen: the remote tool servers connected to the account on the
// service, with their tools and last error, an add sheet (name, address, JSON headers),
// a test and a delete for each.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct MCPConnection;

class MCPConnectionsView {
public:
    // The add form, shared with its task, which finishes even when the sheet has gone.
    struct Form : platform::Observable {
        platform::Field<bool> showAdd{false};
        platform::Field<std::string> name, url;
        // Headers often carry a credential: typed masked, kept only while the sheet is open.
        platform::Field<std::string> headersText;
        platform::Field<bool> busy{false};
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ui::View body(ui::Context& c, State& s) const;

    static platform::Task<void> addConnection(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage language);
    // The headers typed as a JSON object of strings; none when the text is anything else.
    // Blank text is an empty object.
    static std::optional<std::map<std::string, std::string>> parseHeaders(const std::string& text);
    // The texts of the tools, joined by " · ".
    static std::string toolSummary(const JSONValue::Array& tools);
    // Closes the sheet; what was typed as headers goes with it.
    static void closeSheet(Form& form);

private:
    ui::View connectionRow(ui::Context& c, const MCPConnection& connection) const;
    static ui::View addSheet(std::shared_ptr<Form> form);
};

}  // namespace talvo
