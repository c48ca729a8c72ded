/*
 * Shows the account's MCP connections and sends the add, test and delete requests to the
 * AccountStore. The page draws the list, error and notice held by the store, while the add sheet
 * works on a Form held by shared_ptr, so the coroutine behind its button can still write a result
 * once the sheet is gone. Views read form fields by calling them, coroutines with peek(). A submit
 * checks the headers text first, then awaits the store, and closes the sheet only when the
 * connection was added.
 */
#include "TalvoChat/account/mcp_connections_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/bidi.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_input.h"

#include <nlohmann/json.hpp>

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Form = MCPConnectionsView::Form;

// The connection is taken by value, so it is kept in the coroutine's own frame and the detached
// task doesn't depend on the row that started it. The session is a plain pointer and has to
// outlive the task.
Task<void> test(AccountStore* session, MCPConnection connection) { co_await session->testMCPConnection(std::move(connection)); }
Task<void> remove(AccountStore* session, MCPConnection connection) {
    co_await session->deleteMCPConnection(std::move(connection));
}

// The text of one tool: a scalar as it reads, an object by its scalar "name".
std::optional<std::string> toolText(const JSONValue& tool) {
    // An object gives text only through its "name" member: {"name":"fetch"} gives "fetch", while
    // {} and {"title":"x"} give nullopt, which toolSummary skips. The test of name must stay ahead
    // of the dereference.
    if (const auto* object = tool.object()) {
        const JSONValue* name = tool.member("name");
        return !object->empty() && name ? name->scalarText() : std::nullopt;
    }
    return tool.scalarText();
}

// The sheet's flag: closing it, by any way, drops the typed headers.
Binding<bool> sheetShown(const std::shared_ptr<Form>& form) {
    // Both closures hold their own copy of the shared_ptr, so the binding keeps the form alive by
    // itself.
    return Binding<bool>([form] { return form->showAdd.get(); },
                         [form](const bool& shown) {
                             if (shown) form->showAdd.set(true);
                             else MCPConnectionsView::closeSheet(*form);
                         });
}

}  // namespace

// The name and address are left alone, so they are still there when the sheet opens again;
// addConnection clears those two itself after a success. A second call leaves the same state,
// which matters because the sheet's binding and its dismissal callback both lead here.
void MCPConnectionsView::closeSheet(Form& form) {
    form.showAdd.set(false);
    form.headersText.set("");
}

std::optional<std::map<std::string, std::string>> MCPConnectionsView::parseHeaders(const std::string& text) {
    std::map<std::string, std::string> headers;
    const std::string trimmedText = trimmed(text);
    // Headers are optional, so blank text has to give an empty map: nullopt would make
    // addConnection stop with its JSON error.
    if (trimmedText.empty()) return headers;
    // The last argument turns parse exceptions off. Malformed text comes back as a discarded value
    // and can be refused below, instead of throwing through the coroutine that called this.
    const nlohmann::json parsed = nlohmann::json::parse(trimmedText, nullptr, false);
    // Valid JSON isn't enough: [1] or "abc" parses, but has no keys to use as header names.
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    for (const auto& [key, value] : parsed.items()) {
        // One value of another type refuses the whole text. {"A":"x","B":1} gives nullopt, not a
        // map holding just A, so no header is dropped silently.
        if (!value.is_string()) return std::nullopt;
        headers[key] = value.get<std::string>();
    }
    return headers;
}

std::string MCPConnectionsView::toolSummary(const JSONValue::Array& tools) {
    std::string summary;
    for (const JSONValue& tool : tools) {
        const auto text = toolText(tool);
        // Skipping comes before the separator is added, so a tool without text leaves no gap:
        // "search", {"title":"x"}, {"name":"fetch"} become "search · fetch".
        if (!text) continue;
        // The test is on the text gathered so far and not on the position, so a skipped first tool
        // doesn't leave a leading separator.
        if (!summary.empty()) summary += " · ";
        summary += *text;
    }
    return summary;
}

// The form is passed as a shared_ptr by value because the writes after co_await may come when the
// sheet no longer exists. busy is raised first and has to be lowered on each way out, or the
// button would keep showing its loading state.
Task<void> MCPConnectionsView::addConnection(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage lang) {
    form->busy.set(true);
    form->error.set(std::nullopt);
    // Parsed before the store is called, so unreadable headers end here without a request.
    const auto headers = parseHeaders(form->headersText.peek());
    if (!headers) {
        form->error.set(tr(lang, "Headers aren't valid JSON.", "الترويسات ليست JSON صالحًا."));
        form->busy.set(false);
        co_return;
    }
    // The name and address as typed; the service tests the server while adding it.
    const bool added = co_await session->addMCPConnection(form->name.peek(), form->url.peek(), *headers);
    // Only a success empties the fields. After a refusal the sheet stays open with the name,
    // address and headers as typed, ready to be corrected and sent again.
    if (added) {
        closeSheet(*form);
        form->name.set("");
        form->url.set("");
    } else {
        // The page shows the same actionError in its own banner; this copy puts it inside the
        // sheet, where the fields are.
        form->error.set(session->actionError.peek());
    }
    form->busy.set(false);
}

View MCPConnectionsView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    // A copy of the pointer in State, not of the form: the closures made below and the sheet work
    // on the same fields across redraws.
    const std::shared_ptr<Form> form = s.form;
    const auto open = [form] { form->showAdd.set(true); };

    std::vector<View> content{View(TalvoPageTitle{
        tr(lang, "MCP connections", "اتصالات MCP"),
        tr(lang, "External services whose tools the agent can discover.", "خدمات خارجية يكتشف الوكيل أدواتها."),
        "server.rack",
        View(GlassCircle{"plus", 40, Color::primary, open})
            .accessibilityLabel(tr(lang, "Add connection", "إضافة اتصال"))
            .accessibilityIdentifier("mcp.add")})};
    if (const auto& error = session.actionError()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& notice = session.actionNotice()) content.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    const auto& connections = session.mcpConnections();
    // This branch also covers the time before a first load has put anything into the list.
    if (connections.empty()) {
        content.push_back(View(TalvoEmptyState{"server.rack", tr(lang, "No connections", "لا اتصالات"),
                                               tr(lang, "Add a remote MCP server such as Notion or Linear.",
                                                  "أضف خادم MCP بعيدًا مثل Notion أو Linear."),
                                               tr(lang, "Add connection", "إضافة اتصال"), open}));
    } else {
        // Rows are identified by the connection's id instead of their position, so a row keeps its
        // identity when the list is reloaded in another order.
        for (const MCPConnection& connection : connections)
            content.push_back(connectionRow(c, connection).id(Id(connection.id)));
    }
    // The first appearance and a pull to refresh run the same load. The last closure given to the
    // sheet calls closeSheet as well as the binding's setter does, so the headers are erased by
    // whichever of them runs.
    return accountPage({.navigationTitle = tr(lang, "Connections", "الاتصالات")}, std::move(content))
        .refreshable([store] { return store->loadMCPConnections(); })
        .task([store] { return store->loadMCPConnections(); })
        .sheet(sheetShown(form), [form] { return addSheet(form); }, [form] { closeSheet(*form); });
}

View MCPConnectionsView::connectionRow(Context& c, const MCPConnection& connection) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Null both when the connection carries no tools value and when that value isn't an array. An
    // empty array is different: it still gives a "0 tools" tag below, but no summary line. The
    // pointer refers into connection and is used only while this row is built.
    const JSONValue::Array* tools = connection.tools ? connection.tools->array() : nullptr;

    std::vector<View> headline{
        VStack(HAlign::leading, 1, {
            Text(outsideText(connection.name.value_or(connection.id))).font(Font::system(14, Weight::semibold)),
            Text(connection.url.value_or(""))
                .font(Font::system(9.5, Weight::regular, Design::monospaced))
                .foregroundStyle(Hierarchy::secondary)
                .lineLimit(1),
        }),
        Spacer(),
    };
    // This counts the array's entries, including those toolSummary skips for lack of text, so the
    // tag can show 3 tools above a summary that names two.
    if (tools) headline.push_back(View(TalvoTag{std::to_string(tools->size()) + " tools", "wrench", Theme::sky}));

    std::vector<View> rows{HStack(VAlign::center, std::move(headline))};
    // An empty error string counts as no error, which avoids a blank red line.
    if (connection.lastError && !connection.lastError->empty())
        rows.push_back(Text(*connection.lastError).font(Font::system(10)).foregroundStyle(Theme::danger));
    // The button closures hold a copy of the connection, since the reference passed in may be gone
    // by the time of a press. Each press starts a detached task that nothing waits for.
    rows.push_back(HStack(VAlign::center, 8, {
        View(TalvoSecondaryButton{tr(lang, "Test", "اختبار"), "bolt", std::nullopt,
                                  [store, connection] { test(store, connection).detach(); }})
            .accessibilityIdentifier("mcp.test." + connection.id),
        View(TalvoSecondaryButton{tr(lang, "Delete", "حذف"), "trash", ButtonRole::destructive,
                                  [store, connection] { remove(store, connection).detach(); }})
            .accessibilityIdentifier("mcp.delete." + connection.id),
    }));
    if (tools && !tools->empty())
        rows.push_back(Text(toolSummary(*tools)).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary).lineLimit(2));
    return View(TalvoCard{16, VStack(HAlign::leading, 7, std::move(rows))});
}

View MCPConnectionsView::addSheet(std::shared_ptr<Form> form) {
    // A view type of its own, so the form's error, busy, name and url are read in the sheet's body
    // and not in that of the page beneath it.
    struct Sheet {
        std::shared_ptr<Form> form;
        View body(Context& c) const {
            const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
            AccountStore* store = &c.env<AccountStore>();
            // form is a member here, so a lambda could reach it only through this. The local copy
            // lets the closures own the form without depending on the Sheet object.
            const std::shared_ptr<Form> f = form;
            std::vector<View> rows{
                View(TalvoPageTitle{tr(lang, "MCP connection", "اتصال MCP"),
                                    tr(lang, "A name, URL and optional JSON headers.", "اسم، عنوان، وترويسات اختيارية بصيغة JSON."),
                                    "server.rack", std::nullopt}),
                View(TalvoField{.label = tr(lang, "Name", "الاسم"), .text = Binding<std::string>::of(f->name),
                                .placeholder = "Notion", .ltr = lang != ResolvedLanguage::arabic})
                    .accessibilityIdentifier("mcp.name"),
                View(TalvoField{.label = tr(lang, "URL", "العنوان"), .text = Binding<std::string>::of(f->url),
                                .placeholder = "https://mcp.example.com/sse", .keyboard = KeyboardType::URL,
                                .autocapitalization = TextInputAutocapitalization::never, .ltr = true})
                    .accessibilityIdentifier("mcp.url"),
                // Masked and never capitalised: header values are usually credentials.
                View(TalvoField{.label = tr(lang, "Headers (JSON)", "الترويسات (JSON)"),
                                .text = Binding<std::string>::of(f->headersText),
                                .placeholder = "{\"Authorization\": \"Bearer …\"}", .secure = true,
                                .autocapitalization = TextInputAutocapitalization::never, .ltr = true})
                    .accessibilityIdentifier("mcp.headers"),
            };
            if (const auto& error = f->error()) rows.push_back(View(TalvoErrorBanner{*error, {}}));
            // Name and address must both be non-empty before the button is enabled. The headers
            // aren't part of the condition because they may be left blank.
            rows.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Add and test", "إضافة وفحص"), .icon = "plus", .loading = f->busy(),
                                                   .enabled = !f->name().empty() && !f->url().empty(),
                                                   .action = [f, store, lang] { addConnection(f, store, lang).detach(); }})
                               .accessibilityIdentifier("mcp.submit"));
            rows.push_back(Text(tr(lang, "Discovery can take up to 30 seconds.", "قد تستغرق الفحوصات حتى ٣٠ ثانية لاكتشاف الأدوات."))
                               .font(Font::system(10))
                               .foregroundStyle(Hierarchy::tertiary));
            const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(rows))
                                                             .padding(18)
                                                             .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
                                  .scrollIndicators(Visibility::hidden)
                                  .background(Fill(Theme::background).ignoresSafeArea())
                                  .navigationTitle("")
                                  .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                                  .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                        Button(Text(tr(lang, "Close", "إغلاق")), [f] { closeSheet(*f); })
                                                            .accessibilityIdentifier("mcp.close")}});
            return NavigationStack(page).tint(Theme::accent);
        }
    };
    return View(Sheet{std::move(form)}).presentationDetents({PresentationDetent::large});
}

}  // namespace talvo
