/*
 * Builds the agent tab of a project: a scrolling conversation above a composer with a model menu,
 * a text field and one button that sends or stops. The views read ProjectsStore from the context
 * and write the draft, the chosen model and the cleared error back to it; sending and stopping are
 * calls on the same store. Callbacks hold a plain pointer to the store, so it must outlive the
 * views and any task they post to the main thread. The static helpers work out names, options and
 * button state from their arguments alone.
 */
#include "TalvoChat/chat/base64.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/foundation/typing_indicator.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/async/main_thread.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// Serves both as the id of the last row and as the scroll target; the two uses must stay the same
// or scrolling finds no row.
constexpr const char* bottomAnchor = "agent.bottom";

// One picture of an agent message: a "data:" address decoded here, anything else fetched.
struct AgentImage {
    std::string url;
    View body(Context&) const {
        if (url.starts_with("data:")) {
            // Only the text after the first comma is decoded; the media type before it is not
            // looked at. In "data:image/png;base64,AAAA" the comma is at index 21, so decoding
            // starts at 22 with "AAAA", which gives three bytes.
            const auto comma = url.find(',');
            if (comma != std::string::npos)
                if (const auto bytes = base64::decode(std::string_view(url).substr(comma + 1)))
                    return Image(ImageBytes{std::make_shared<const std::string>(bytes->begin(), bytes->end())},
                                 {.resizable = true, .contentMode = ContentMode::fill});
            // Reached when the address has no comma or its text does not decode, so a broken
            // inline picture still fills its place and is never passed on to be fetched.
            return TalvoRemoteImage::placeholder(false);
        }
        return View(TalvoRemoteImage{url, ContentMode::fill});
    }
    bool operator==(const AgentImage&) const = default;
};

}  // namespace

// Picks the models to offer. The result is a copy, so it stays valid if the workspace is replaced
// later.
std::vector<WorkspaceModel> ProjectAgentTab::modelOptions(const std::optional<WorkspaceEnvelope>& workspace,
                                                          const std::vector<TalvoModel>& discovered) {
    // A non-empty list from the workspace wins outright and is not merged with the catalog. No
    // workspace, no list and an empty list all go on to the catalog below.
    if (workspace && workspace->models && !workspace->models->empty()) return *workspace->models;
    std::vector<WorkspaceModel> options;
    for (const TalvoModel& model : TalvoModel::catalog(discovered)) {
        WorkspaceModel option;
        option.id = model.id;
        option.name = model.arabicName;
        option.latin = model.englishName;
        options.push_back(std::move(option));
    }
    return options;
}

// In English the order is latin, name, id; in any other language it is name, id, and latin is not
// considered. With only latin "Nova" and id "m1", English shows "Nova" and Arabic shows "m1".
// value_or tests presence only, so a name that is present but empty is still chosen.
std::string ProjectAgentTab::displayName(const WorkspaceModel& option, ResolvedLanguage lang) {
    if (lang == ResolvedLanguage::english) return option.latin.value_or(option.name.value_or(option.id));
    return option.name.value_or(option.id);
}

std::string ProjectAgentTab::currentModelName(const std::vector<WorkspaceModel>& options, const std::string& agentModel,
                                              ResolvedLanguage lang) {
    for (const WorkspaceModel& option : options)
        if (option.id == agentModel) return displayName(option, lang);
    // The selected id may not be among the options, for example when the list changed after the
    // choice; the raw id is then shown instead of a blank label.
    return agentModel;
}

// While sending, the button means stop and must stay enabled even though the draft may be empty.
// Otherwise it needs a draft with something besides white space: "  " disables it, " hi " does
// not.
bool ProjectAgentTab::sendDisabled(bool sending, const std::string& draft) { return !sending && trimmed(draft).empty(); }

// Decides from the store at the moment of the tap, not from the state the button was drawn with,
// so a tap just after sending has ended is handled as a send.
void ProjectAgentTab::sendOrStop(ProjectsStore& store, const FocusState<bool>& focused) {
    if (store.agentSending.peek()) {
        store.stopAgent();
        return;
    }
    // Gives up the field's focus before sending; the stop path above leaves focus as it is.
    focused.set(false);
    store.sendAgentMessage();
}

// The conversation's unlimited frame takes the height the composer leaves, which keeps the
// composer at the bottom even when there are few messages.
View ProjectAgentTab::body(Context& c, State& s) const {
    return VStack(HAlign::center, 0, {
        conversation(c, s).frame({.maxWidth = Infinity, .maxHeight = Infinity}),
        composer(c, s),
    });
}

View ProjectAgentTab::conversation(Context& c, State&) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const auto& messages = store->workspaceMessages();
    std::vector<View> rows;
    // The loading card appears only when there is nothing to show yet, so a reload keeps existing
    // messages on screen.
    if (store->workspaceLoading() && messages.empty()) {
        rows.push_back(View(TalvoLoadingCard{tr(lang, "Preparing the workspace…", "نجهّز مساحة العمل…")}));
    } else if (messages.empty()) {
        rows.push_back(View(TalvoEmptyState{"sparkles", tr(lang, "Start with the agent", "ابدأ مع الوكيل"),
                                            tr(lang, "Ask for a fix, a feature or a site build. Files and commands run inside the project workspace.",
                                               "اطلب إصلاحًا أو ميزة أو بناء موقع. الملفات والأوامر تعمل داخل مساحة المشروع."),
                                            std::nullopt, {}}));
    } else {
        for (const AgentMessage& message : messages) rows.push_back(messageRow(c, message).id(Id(message.id)));
    }
    if (!store->agentToolLog().empty()) rows.push_back(stepsLog(c));
    if (const auto& error = store->workspaceError())
        // Cleared on the next turn of the loop: the banner's own button must not be torn down
        // while its tap is still being handled.
        rows.push_back(View(TalvoErrorBanner{*error, [store] {
            platform::postToMain([store] { store->workspaceError = std::nullopt; });
        }}));
    // Added in every case, even with no messages, so there is always a last row to scroll to. It
    // is nearly flat and clear, and lies below the steps and the error, so scrolling to it reveals
    // those too.
    rows.push_back(Fill(Color::clear).frame({.height = 2}).id(Id(bottomAnchor)).accessibilityIdentifier(bottomAnchor));
    // The number itself is not used, only the fact that it changed: a new value starts the scroll
    // to the bottom.
    const std::int64_t revision = store->scrollRevision();
    // The rows are moved into the closure but copied into the stack at each call, so the closure
    // can run more than once.
    return ScrollViewReader([rows = std::move(rows), revision](const ScrollProxy& proxy) {
        return ScrollView(Axes::vertical, LazyVStack(HAlign::leading, 14, rows)
                                              .padding(Edges::horizontal, 16)
                                              .padding(Edge::top, 14)
                                              .padding(Edge::bottom, 8))
            .scrollIndicators(Visibility::hidden)
            .onChange(revision, std::function<void()>([proxy] {
                // After this update has laid the new rows out.
                platform::postToMain([proxy] {
                    withAnimation(Animation::easeOut(0.2), [&] { proxy.scrollTo(Id(bottomAnchor), UnitPoint::bottom); });
                });
            }));
    });
}

View ProjectAgentTab::messageRow(Context& c, const AgentMessage& message) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Only the exact role "user" gets the bubble, which shows plain text. Any other role,
    // including the default "assistant" of a message without one, takes the agent layout below
    // with Markdown and pictures.
    if (message.role == "user") {
        return HStack(VAlign::center, {
            Spacer(38),
            Text(message.content)
                .font(Font::system(15))
                .padding(Edges::horizontal, 13)
                .padding(Edges::vertical, 9)
                .background(Theme::bubbleSurface)
                .clipShape(UnevenRoundedRectangle({.topLeading = 18, .bottomLeading = 18, .bottomTrailing = 6, .topTrailing = 18},
                                                  RoundedCornerStyle::continuous)),
        });
    }
    std::vector<View> column{
        HStack(VAlign::center, 5, {
            Image(Symbol{"sparkles"}).font(Font::system(9.5, Weight::semibold)),
            Text(tr(lang, "Agent", "الوكيل")).font(Font::system(10, Weight::semibold)),
        })
            .foregroundStyle(Theme::sky),
    };
    // An agent message with no text yet shows as typing; its pictures, if any, are still added
    // below.
    if (message.content.empty()) column.push_back(View(TypingIndicator{}));
    else column.push_back(View(MarkdownMessageView{message.content, false}).textSelection(TextSelection::enabled));
    if (message.images && !message.images->empty()) {
        std::vector<View> thumbs;
        // The pictures fill their frame rather than fit in it, so the clip to the 80 by 80 rounded
        // square cuts off what overhangs.
        for (const std::string& url : *message.images)
            thumbs.push_back(View(AgentImage{url}).frame(80, 80).clipShape(RoundedRectangle(13, RoundedCornerStyle::continuous)));
        column.push_back(ScrollView(Axes::horizontal, HStack(VAlign::center, 6, std::move(thumbs)))
                             .scrollIndicators(Visibility::hidden));
    }
    return VStack(HAlign::leading, 6, std::move(column)).frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

// Lists the agent's steps under a small heading. The caller adds it only when the log has entries,
// so the heading does not stand alone.
View ProjectAgentTab::stepsLog(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> lines{Text(tr(lang, "Agent steps", "خطوات الوكيل"))
                                .font(Font::system(10.5, Weight::semibold))
                                .foregroundStyle(Hierarchy::tertiary)};
    const auto& log = c.env<ProjectsStore>().agentToolLog();
    // The position serves as the row's id because the same step text can occur twice, and equal
    // texts would give equal ids.
    for (std::size_t i = 0; i < log.size(); ++i)
        lines.push_back(HStack(VAlign::center, 6, {
                                   Image(Symbol{"checkmark.circle"}).font(Font::system(9)),
                                   Text(log[i]).font(Font::system(10.5)).lineLimit(2),
                               })
                            .foregroundStyle(Hierarchy::secondary)
                            .id(Id(int(i))));
    return VStack(HAlign::leading, 5, std::move(lines));
}

View ProjectAgentTab::modelMenu(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    // One list feeds both the menu items and the label, so the name on the label and the checked
    // item come from the same options.
    const std::vector<WorkspaceModel> options = modelOptions(store->workspace(), c.env<AppSettings>().discoveredModels());
    const std::string current = store->agentModel();
    std::vector<MenuItem> items;
    for (const WorkspaceModel& option : options) {
        // Copied by value for the callback: `option` refers into a local vector that is gone by
        // the time an item is tapped.
        const std::string id = option.id;
        // The check mark goes by id, not by name, so two models with the same display name are
        // still told apart. Choosing an item only stores its id.
        MenuItem item = MenuItem::button(outsideText(displayName(option, lang)), [store, id] { store->agentModel = id; },
                                         option.id == current ? "checkmark" : "");
        items.push_back(std::move(item));
    }
    const View label = HStack(VAlign::center, 4, {
        Circle().fill(Theme::sky).frame(5, 5),
        Text(outsideText(currentModelName(options, current, lang)))
            .font(Font::system(10.5, Weight::medium))
            .foregroundStyle(Hierarchy::secondary)
            .lineLimit(1),
        Image(Symbol{"chevron.down"}).font(Font::system(7, Weight::bold)).foregroundStyle(Hierarchy::tertiary),
    });
    return Menu(label, std::move(items)).accessibilityIdentifier("agent.model");
}

// Lays out the model menu, the field and the button in one rounded box. The field is bound
// directly to the store's draft, so sendAgentMessage needs no text passed to it.
View ProjectAgentTab::composer(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    // Read once, so the symbol and the enabled state of the button always agree within one
    // drawing.
    const bool sending = store->agentSending();
    // A copy for the button's callback, which runs after this method has returned and must not
    // refer to its locals.
    const FocusState<bool> focused = s.focused;
    const Shape box = RoundedRectangle(23, RoundedCornerStyle::continuous);
    const View content = HStack(VAlign::center, 8, {
               modelMenu(c),
               TextField(tr(lang, "Ask the agent…", "اطلب من الوكيل…"), Binding<std::string>::of(store->agentDraft),
                         Axis::vertical)
                   .lineLimit(1, 5)
                   .font(Font::system(15))
                   .focused(s.focused)
                   .accessibilityIdentifier("agent.field"),
               Button(Image(Symbol{sending ? "stop.fill" : "arrow.up"})
                          .font(Font::system(14, Weight::bold))
                          .foregroundStyle(Color::white)
                          .frame(32, 32)
                          .background(Circle().fill(Theme::accent)),
                      [store, focused] { sendOrStop(*store, focused); })
                   .buttonStyle(ButtonStyle::plain())
                   .disabled(sendDisabled(sending, store->agentDraft()))
                   .accessibilityIdentifier("agent.send"),
           })
        .padding(Edges::horizontal, 12)
        .padding(Edges::vertical, 9);
    return Theme::surfaceWithHairline(content, box, {.fill = Theme::raisedSurface})
        .padding(Edges::horizontal, 14)
        .padding(Edge::bottom, 8);
}

}  // namespace talvo
