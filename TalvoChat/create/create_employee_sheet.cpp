/*
 * Draws the sheet that adds an employee and sends the result to the store. The text fields, role
 * chips and model menu all write into one state object, from which the next build draws the
 * selection and the button. Adding copies that state into a detached task: on success it gives a
 * haptic and dismisses the sheet, on failure the sheet stays open and shows the store's error.
 */
#include "TalvoChat/create/create_employee_sheet.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The state is taken by value because the coroutine goes on after its caller has returned. The
// copy also fixes what is sent: edits made during the wait do not reach this request.
Task<void> runAdd(CreateStore* create, CreateEmployeeSheet::State s, EnvironmentAction dismiss) {
    const bool added = co_await create->createEmployee(s.name, s.role, s.persona, s.modelID, s.timezone, s.briefTime);
    // A refused or failed request leaves the sheet and its input in place; only success goes on to
    // the haptic and the dismissal.
    if (!added) co_return;
    // Whatever the haptics setting.
    platform::notificationHaptic(platform::NotificationFeedback::success);
    dismiss();
}

}  // namespace

// The name is the one input required here, and blanks alone do not count. Role, persona, model,
// timezone and brief time go to the store without a check in this sheet.
bool CreateEmployeeSheet::canAdd(const State& s) { return !trimmed(s.name).empty(); }

void CreateEmployeeSheet::addEmployee(CreateStore* create, const State& s, EnvironmentAction dismiss) {
    // Focus is given up before the request starts, so the name field is no longer being edited
    // while it runs.
    s.focused.set(false);
    runAdd(create, s, std::move(dismiss)).detach();
}

View CreateEmployeeSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    const EnvironmentAction dismiss = c.environment().dismiss;
    // A copy of the focus handle for the appear action, which runs after this call has ended.
    const FocusState<bool> focused = s.focused;
    // The body runs again as the state changes, so the device's timezone is filled in once only.
    // Without the flag, a timezone the user had edited or emptied would be overwritten by the next
    // build.
    if (!s.filled) {
        s.timezone = deviceTimeZoneID();
        s.filled = true;
    }
    // The add action goes through this pointer, so it reads the state at the moment of the tap; a
    // copy captured here would hold the input as it was at this build. The state must outlive the
    // view that holds the action.
    State* state = &s;
    std::vector<View> parts{
        View(TalvoPageTitle{tr(lang, "New employee", "موظف جديد"),
                            tr(lang, "A name, role and persona. Adjust the rest later.", "اسم، دور، وشخصية. يمكنك تعديل الباقي لاحقًا."),
                            "person.badge.plus", std::nullopt}),
        View(TalvoField{.label = tr(lang, "Name", "الاسم"), .text = Binding<std::string>::to(s.name),
                        .placeholder = tr(lang, "Sara", "سارة"), .ltr = lang == ResolvedLanguage::english})
            .focused(s.focused)
            .accessibilityIdentifier("createEmployee.name"),
        roleSection(c, s),
        View(TalvoField{.label = tr(lang, "Persona & instructions", "الشخصية والتعليمات"),
                        .text = Binding<std::string>::to(s.persona),
                        .placeholder = tr(lang, "Be concise, focus on experience…", "اكتب باختصار، ركّز على التجربة…"),
                        .axis = Axis::vertical, .ltr = lang == ResolvedLanguage::english})
            .accessibilityIdentifier("createEmployee.persona"),
        modelAndBrief(c, s),
        View(TalvoField{.label = tr(lang, "Timezone", "المنطقة الزمنية"), .text = Binding<std::string>::to(s.timezone),
                        .placeholder = "Asia/Riyadh", .ltr = true})
            .accessibilityIdentifier("createEmployee.timezone"),
    };
    // The error is read from the store at each build, so the reason for a failed attempt appears
    // above the button while the input is still there. The empty action means it is not cleared
    // from here.
    if (const auto& error = create->employeesError()) parts.push_back(View(TalvoErrorBanner{*error, {}}));
    // The two conditions are separate: the store's busy flag drives the loading look, while the
    // name alone decides whether the button is enabled.
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Add employee", "إضافة الموظف"), .icon = "person.badge.plus", .loading = create->employeeBusy(),
                                            .enabled = canAdd(s), .action = [create, state, dismiss] { addEmployee(create, *state, dismiss); }})
                        .accessibilityIdentifier("createEmployee.add"));
    const View form = ScrollView(Axes::vertical, VStack(HAlign::leading, 13, std::move(parts)).padding(18))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle("")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar(Visibility::visible)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                    .accessibilityIdentifier("createEmployee.close")}});
    // Focus is set when the sheet appears and not during the build, so that the name field exists
    // by then and typing can start at once.
    return NavigationStack(form).tint(Theme::accent).onAppear([focused] { focused.set(true); });
}

View CreateEmployeeSheet::roleSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    State* state = &s;
    std::vector<View> chips;
    for (const Role& role : roles) {
        // A copy for the tap action, which outlives this pass of the loop and so must not refer to
        // its locals.
        const std::string id = role.id;
        // The selection is not stored in the chip but worked out at each build by comparing ids. A
        // tap only writes the new id to the state; the next build then colours that chip and
        // returns the former one to the plain surface.
        const bool selected = s.role == id;
        const View face = VStack(HAlign::center, 4, {
                              Image(Symbol{role.symbol}).font(Font::system(13)),
                              Text(tr(lang, role.english, role.arabic)).font(Font::system(10, Weight::semibold)),
                          })
                              .foregroundStyle(selected ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::primary))
                              .frame({.height = 50, .maxWidth = Infinity})
                              .background(roundedBox(12).fill(selected ? Theme::accent : Theme::surface));
        chips.push_back(Button(face, [state, id] { state->role = id; })
                            .buttonStyle(ButtonStyle::plain())
                            .accessibilityIdentifier("createEmployee.role." + id));
    }
    // The same flexible column is used three times, so the chips share the width evenly and a
    // fourth one starts a new row.
    const GridItem column = GridItem::flexible(10);
    return VStack(HAlign::leading, 7, {
        createCaption(tr(lang, "Role", "الدور")),
        LazyVGrid({column, column, column}, 7, std::move(chips)),
    });
}

View CreateEmployeeSheet::modelAndBrief(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AppSettings& settings = c.env<AppSettings>();
    State* state = &s;
    std::vector<MenuItem> items;
    // The menu is built from the catalog, given the models the settings have discovered, so its
    // entries can change from one build to the next. Each action keeps its own copy of the model's
    // id and not a reference to the loop's model.
    for (const TalvoModel& model : TalvoModel::catalog(settings.discoveredModels())) {
        const std::string id = model.id;
        items.push_back(MenuItem::button(ui::outsideText(tr(lang, model.englishName, model.arabicName)), [state, id] { state->modelID = id; }));
    }
    // The state holds only the model's id; the closed menu asks the settings for the matching name
    // at each build, so the two cannot drift apart. The brief time stays plain text, as in
    // "09:00", and is neither parsed nor checked here.
    return HStack(VAlign::center, 8, {
        VStack(HAlign::leading, 6, {
            createCaption(tr(lang, "Model", "النموذج")),
            Menu(dropDownLabel(ui::outsideText(settings.modelName(s.modelID)),
                               {.textSize = 12, .chevronSize = 9, .horizontalPadding = 10, .height = 38, .cornerRadius = 10,
                                .outlined = false}),
                 std::move(items))
                .accessibilityIdentifier("createEmployee.model"),
        }),
        View(TalvoField{.label = tr(lang, "Daily brief", "تقرير يومي"), .text = Binding<std::string>::to(s.briefTime),
                        .placeholder = "09:00", .ltr = true})
            .accessibilityIdentifier("createEmployee.briefTime"),
    });
}

}  // namespace talvo
