/*
 * Builds one employee's screen from what the create store holds. On each run body resolves the
 * current record and hands it to the header, the message list and the composer, then attaches the
 * load task, the edit sheet and the delete dialog. The lookups read the store's details map by
 * employee id, so a change there reaches the screen on the next run and no copy of the
 * conversation is kept here. Sending, briefing and deleting start detached tasks on the store, and
 * an error it holds is shown below the messages.
 */
#include "TalvoChat/create/employee_detail_view.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/edit_employee_sheet.h"
#include "TalvoChat/create/employees_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

// Names both the target of scrollToBottom and the strip that closes the message list. The two must
// build their Id from the same text, or the scroll finds no target.
constexpr char bottomAnchor[] = "employee.bottom";
// One size for the brief button, the send arrow and the spinner that replaces it, so the row keeps
// its shape while the store is busy.
constexpr double composerButtonSize = 32;

}  // namespace

// ---- derived values

Employee EmployeeDetailView::currentEmployee(const CreateStore& create, const Employee& employee) {
    const auto& details = create.employeeDetails();
    // Two things can be absent: the entry for this id, and the employee inside an entry that
    // exists. Either way the record passed in is used. The result is a copy, so closures can keep
    // it after the store's map changes.
    if (const auto it = details.find(employee.id); it != details.end() && it->second.employee) return *it->second.employee;
    return employee;
}

// No entry and an entry without messages both give an empty list, which messageList shows as the
// invitation to start talking.
std::vector<EmployeeMessage> EmployeeDetailView::messages(const CreateStore& create, const std::string& id) {
    const auto& details = create.employeeDetails();
    if (const auto it = details.find(id); it != details.end() && it->second.messages) return *it->second.messages;
    return {};
}

// Empty when the id has no entry or the entry has no presence; messageList then leaves the card
// out.
std::optional<JSONValue> EmployeeDetailView::presence(const CreateStore& create, const std::string& id) {
    const auto& details = create.employeeDetails();
    if (const auto it = details.find(id); it != details.end()) return it->second.presence;
    return std::nullopt;
}

// A key counts only if its member exists and yields scalar text; otherwise the next one is tried.
// With no "label" and a "status" of "busy" the result is "busy". Text found this way is shown as
// it came, and only the fallback is translated.
std::string EmployeeDetailView::presenceLabel(const JSONValue& presence, ResolvedLanguage lang) {
    for (const char* key : {"label", "status"})
        if (const auto member = presence[key])
            if (auto text = member->scalarText()) return *text;
    return tr(lang, "Ready", "جاهز");
}

void EmployeeDetailView::scrollToBottom(const ScrollProxy& proxy) { proxy.scrollTo(Id(std::string(bottomAnchor)), UnitPoint::bottom); }

// Sends the trimmed draft: "  hi  " goes out as "hi". A draft of blanks returns before anything is
// touched, so the field keeps its text and its focus.
void EmployeeDetailView::send(CreateStore* create, const Employee& employee, State& s) {
    const std::string text = trimmed(s.draft);
    if (text.empty()) return;
    // The text was copied above, so the draft can be emptied at once; the field is then clear and
    // unfocused while the request runs.
    s.draft.clear();
    s.focused.set(false);
    create->chatWithEmployee(employee, text).detach();
}

void EmployeeDetailView::runBrief(CreateStore* create, const Employee& employee) { create->runBrief(employee).detach(); }

// ---- the screen

View EmployeeDetailView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // Two records are in play: "current" is the freshest one and feeds what is shown, the edit
    // sheet and the menu's brief, while "opened" is the one the screen was pushed with and serves
    // loading and deleting.
    const Employee current = currentEmployee(*create, employee);
    const Employee opened = employee;
    const EnvironmentAction dismiss = c.environment().dismiss;
    // The flags are shared pointers copied into the menu's closures, so a closure holds its flag
    // alive by itself and needs no reference to the state.
    const std::shared_ptr<platform::Field<bool>> showEdit = s.showEdit;
    const std::shared_ptr<platform::Field<bool>> showDelete = s.showDelete;

    const View menu = Menu(Image(Symbol{"ellipsis.circle"}),
                           {
                               MenuItem::button(tr(lang, "Edit", "تعديل"), [showEdit] { showEdit->set(true); }, "pencil"),
                               MenuItem::button(tr(lang, "Run daily brief", "تشغيل التقرير اليومي"),
                                                [create, current] { runBrief(create, current); }, "sun.max"),
                               MenuItem::divider(),
                               MenuItem::button(tr(lang, "Delete", "حذف"), [showDelete] { showDelete->set(true); }, "trash",
                                                ButtonRole::destructive),
                           })
                          .accessibilityLabel(tr(lang, "Employee actions", "إجراءات الموظف"))
                          .accessibilityIdentifier("employee.menu");

    // The inner lambda is a coroutine, so it captures nothing and takes its values as parameters.
    // Parameters are copied into the coroutine's frame, whereas captures would live in the
    // temporary lambda object, which is gone once this statement ends and while the delete is
    // still suspended. The screen is dismissed only after the delete has finished.
    const auto deleteNow = [create, opened, dismiss] {
        [](CreateStore* create, Employee employee, EnvironmentAction dismiss) -> platform::Task<void> {
            co_await create->deleteEmployee(employee);
            dismiss();
        }(create, opened, dismiss)
                                                            .detach();
    };

    // Only the message list scrolls; header and composer stay fixed above and below it. The
    // dialog's delete button runs deleteNow, while the menu item merely raises the flag, so a
    // delete takes two taps.
    return VStack(HAlign::leading, 0, {header(c, current), messageList(c, current), composer(c, s, current)})
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle(outsideText(current.name))
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
        .toolbar(Visibility::visible)
        .toolbar({ToolbarItem{ToolbarPlacement::topBarTrailing, menu}})
        .task([create, opened] { return create->loadEmployee(opened); })
        .sheet(Binding<bool>::of(*showEdit),
               [current] { return View(EditEmployeeSheet{current}).presentationDetents({PresentationDetent::large}); })
        .confirmationDialog(tr(lang, "Delete this employee?", "حذف الموظف؟"), Binding<bool>::of(*showDelete),
                            DialogVisibility::visible,
                            {AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive, deleteNow},
                             AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}});
}

View EmployeeDetailView::header(Context& c, const Employee& current) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> details;
    // The clock and time appear only when a brief time exists. Model and time zone are added
    // either way, as empty text when absent.
    if (current.briefTime) details.push_back(HStack(VAlign::center, 3, {Image(Symbol{"clock"}), Text(*current.briefTime)}));
    details.push_back(Text(current.modelId.value_or("")));
    details.push_back(Text(current.timezone.value_or("")));
    return HStack(VAlign::center, 11, {
               View(EmployeeAvatar{current, 42}),
               VStack(HAlign::leading, 2, {
                   HStack(VAlign::center, 5, {
                       Text(outsideText(current.name)).font(Font::system(15, Weight::bold, Design::rounded)),
                       employeeStatusTag(current.status, lang),
                   }),
                   Text(current.role.value_or("")).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
                   HStack(VAlign::center, 8, std::move(details)).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
               }),
               Spacer(0),
           })
        .padding(Edges::horizontal, 16)
        .padding(Edges::vertical, 8)
        .overlay(Divider().opacity(0.4), Alignment::bottom)
        .accessibilityIdentifier("employee.header");
}

// Stacks the rows in a fixed order: presence, then messages or the empty state, then the store's
// error, then the scroll anchor.
View EmployeeDetailView::messageList(Context& c, const Employee& current) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const CreateStore& create = c.env<CreateStore>();
    const std::vector<EmployeeMessage> list = messages(create, employee.id);
    std::vector<View> rows;
    if (const auto shown = presence(create, employee.id)) rows.push_back(presenceCard(c, *shown));
    if (list.empty()) {
        rows.push_back(View(TalvoEmptyState{"bubble.left.and.text.bubble.right", tr(lang, "Start the conversation", "ابدأ الحديث"),
                                            tr(lang, "Ask your employee for a plan or task, or run their daily brief.",
                                               "اسأل موظفك عن خطة أو مهمة، أو شغّل تقريره اليومي."),
                                            std::nullopt, {}}));
    } else {
        // Each row carries its message's id, which ties it to the same message when the list is
        // rebuilt.
        for (const EmployeeMessage& message : list) rows.push_back(messageRow(c, message, current).id(Id(message.id)));
    }
    if (const auto& error = create.employeesError())
        rows.push_back(View(TalvoErrorBanner{*error, {}}).accessibilityIdentifier("employee.error"));
    // Must stay the last row: scrolling to it is what brings the end of the list, error banner
    // included, into view.
    rows.push_back(Fill(Color::clear).frame({.height = 2}).id(Id(std::string(bottomAnchor))));
    const std::size_t count = list.size();
    // Rows and count are captured by value because the reader may call this closure after
    // messageList has returned. The scroll follows the count: going from 3 to 4 messages triggers
    // it, while new text in an existing message does not.
    return ScrollViewReader([rows, count](const ScrollProxy& proxy) {
        return ScrollView(Axes::vertical, LazyVStack(HAlign::leading, 12, rows)
                                              .padding(Edges::horizontal, 16)
                                              .padding(Edge::top, 12)
                                              .padding(Edge::bottom, 8))
            .scrollIndicators(Visibility::hidden)
            .onChange(count, std::function<void()>([proxy] {
                          withAnimation(Animation::easeOut(0.2), [proxy] { scrollToBottom(proxy); });
                      }));
    });
}

View EmployeeDetailView::presenceCard(Context& c, const JSONValue& presence) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> row{
        Image(Symbol{"dot.radiowaves.left.and.right"}).font(Font::system(12)).foregroundStyle(Theme::success),
        Text(presenceLabel(presence, lang)).font(Font::system(11, Weight::medium)),
        Spacer(),
    };
    // Added after the spacer, so the time sits at the far end of the card. Without the key, or
    // with a value that has no scalar text, the card shows the label alone.
    if (const auto next = presence["nextBriefAt"])
        if (const auto text = next->scalarText())
            row.push_back(Text(relativeDateText(*text)).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary));
    return HStack(VAlign::center, 8, std::move(row))
        .padding(10)
        .background(roundedBox(12).fill(Theme::success.opacity(0.07)))
        .accessibilityIdentifier("employee.presence");
}

View EmployeeDetailView::messageRow(Context& c, const EmployeeMessage& message, const Employee& current) const {
    (void)c;
    const std::string content = message.content.value_or("");
    // Only the exact role "user" gets the bubble, pushed to the trailing side and shown as plain
    // text. Every other role is drawn as the employee's message, under its name and through the
    // Markdown view.
    if (message.role == "user")
        return HStack(VAlign::top, 0, {
            Spacer(40),
            Text(content)
                .font(Font::system(14.5))
                .padding(EdgeInsets{8, 12, 8, 12})
                .background(UnevenRoundedRectangle(CornerRadii{.topLeading = 17, .bottomLeading = 17, .bottomTrailing = 6,
                                                               .topTrailing = 17},
                                                   RoundedCornerStyle::continuous)
                                .fill(Theme::bubbleSurface)),
        });
    return VStack(HAlign::leading, 5, {
               HStack(VAlign::center, 4, {
                   Image(Symbol{"person.fill"}).font(Font::system(9)),
                   Text(outsideText(current.name)).font(Font::system(10, Weight::semibold)),
               })
                   .foregroundStyle(Theme::accent),
               View(MarkdownMessageView{content, false}).textSelection(TextSelection::enabled),
           })
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

View EmployeeDetailView::composer(Context& c, State& s, const Employee& current) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // Copied out of the view so the button closures hold their own record and do not depend on
    // this object.
    const Employee opened = employee;
    State* state = &s;
    const View briefButton = Button(Image(Symbol{"sun.max"})
                                        .font(Font::system(14))
                                        .foregroundStyle(Theme::accent)
                                        .frame(composerButtonSize, composerButtonSize)
                                        .background(Circle().fill(Theme::accent.opacity(0.1))),
                                    [create, opened] { runBrief(create, opened); })
                                 .buttonStyle(ButtonStyle::plain())
                                 .accessibilityLabel(tr(lang, "Run daily brief", "تشغيل التقرير اليومي"))
                                 .accessibilityIdentifier("employee.brief");
    // The spinner takes the arrow's place and frame while the store reports the employee as busy.
    const View sendFace = create->employeeBusy()
                              ? smallActivityIndicator().frame(composerButtonSize, composerButtonSize)
                              : Image(Symbol{"arrow.up"})
                                    .font(Font::system(14, Weight::bold))
                                    .foregroundStyle(Color::white)
                                    .frame(composerButtonSize, composerButtonSize)
                                    .background(Circle().fill(Theme::accent));
    // Reads the draft through the pointer at the moment of the tap, so it sends what is in the
    // field then and not what was there when the body ran. The state must therefore outlive the
    // button.
    const View sendButton = Button(sendFace, [create, opened, state] { send(create, opened, *state); })
                                .buttonStyle(ButtonStyle::plain())
                                .accessibilityLabel(tr(lang, "Send", "إرسال"))
                                .accessibilityIdentifier("employee.send");
    // The field is bound to the same string that send clears, and it grows from one to four lines
    // before its text has to scroll.
    const View content = HStack(VAlign::center, 8, {
               briefButton,
               TextField(tr(lang, "Message " + outsideText(current.name) + "…", "راسل " + outsideText(current.name) + "…"),
                         Binding<std::string>::to(s.draft), Axis::vertical)
                   .lineLimit(1, 4)
                   .font(Font::system(15))
                   .focused(s.focused)
                   .accessibilityIdentifier("employee.draft"),
               sendButton,
           })
        .padding(EdgeInsets{8, 11, 8, 11});
    return Theme::surfaceWithHairline(content, roundedBox(22), {.fill = Theme::raisedSurface})
        .padding(Edges::horizontal, 14)
        .padding(Edge::bottom, 8);
}

}  // namespace talvo
