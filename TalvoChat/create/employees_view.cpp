/*
 * Draws the team screen, along with the avatar, role titles and status tag that go with an
 * employee. The list is loaded when the screen appears and again on a pull to refresh; body then
 * asks content whether to show the loading card, the empty state or the tiles and rows. Rows are
 * built one at a time from the store's list, and a tap pushes the detail screen for that employee.
 * The one piece of local state is the flag behind the create sheet, raised by the plus button and
 * by the empty state.
 */
#include "TalvoChat/create/employees_view.h"

#include "TalvoChat/create/create_employee_sheet.h"
#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/employee_detail_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/segmented_avatar.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

#include <algorithm>

namespace talvo {

using namespace ui;

namespace {
// Corner radius of the surface behind each employee's row.
constexpr double rowCornerRadius = 17;
}  // namespace

// ---- the avatar and the role table

std::string EmployeeAvatar::initials(const std::string& name) {
    // Only the space separates words here.
    if (name.find_first_not_of(' ') == std::string::npos) return {};
    // Reached only when the name holds at least one character other than a space, so the shared
    // function is not asked about an empty or all-space name.
    return TalvoAvatar::initials(name);
}

// Comparing an empty optional with a string is simply false, so a missing role needs no check of
// its own and drops to the last line. Ids must match exactly, including case. A new role needs an
// entry both here and in roleTitle.
Color EmployeeAvatar::roleColor(const std::optional<std::string>& role) {
    if (role == "developer") return Theme::sky;
    if (role == "designer") return Theme::violet;
    if (role == "marketer") return Theme::orange;
    if (role == "support") return Theme::teal;
    if (role == "analyst") return Theme::success;
    return Theme::accent;  // "writer", no role and any other id
}

// Everything scales from the one size: the letters are 0.34 of the diameter, so 44 gives 14.96 and
// 42 gives 14.28. The role colour fades from 0.9 to 0.55 opacity across the circle.
View EmployeeAvatar::body(Context&) const {
    const Color tint = roleColor(employee.role);
    return ZStack({
               Fill(LinearGradient{Gradient(std::vector<Color>{tint.opacity(0.9), tint.opacity(0.55)}), UnitPoint::topLeading,
                                   UnitPoint::bottomTrailing}),
               Text(initials(employee.name))
                   .font(Font::system(size * 0.34, Weight::bold, Design::rounded))
                   .foregroundStyle(Color::white),
           })
        .frame(size, size)
        .clipShape(Circle())
        .overlay(Circle().stroke(Color::white.opacity(0.18), 0.7));
}

std::string EmployeesView::roleTitle(const std::optional<std::string>& role, ResolvedLanguage lang) {
    // Has to come first, because the comparisons below dereference the role.
    if (!role) return tr(lang, "Employee", "موظف");
    if (*role == "developer") return tr(lang, "Software engineer", "مهندس برمجيات");
    if (*role == "designer") return tr(lang, "Product designer", "مصمم واجهات");
    if (*role == "marketer") return tr(lang, "Growth marketer", "مسوّق نمو");
    if (*role == "support") return tr(lang, "Customer support", "دعم العملاء");
    if (*role == "writer") return tr(lang, "Content writer", "كاتب محتوى");
    if (*role == "analyst") return tr(lang, "Data analyst", "محلل بيانات");
    // An id outside the table is shown as it is, untranslated, so an unfamiliar role still has a
    // visible title.
    return *role;
}

// Only the exact status "paused" gives the warning tag; a missing status or any other value reads
// as active.
View employeeStatusTag(const std::optional<std::string>& status, ResolvedLanguage lang) {
    // Never cut: a short name beside it must not squeeze the word.
    if (status == "paused") return View(TalvoTag{tr(lang, "Paused", "متوقف"), std::nullopt, Theme::warning}).fixedSize();
    return View(TalvoTag{tr(lang, "Active", "نشط"), std::nullopt, Theme::success}).fixedSize();
}

// ---- decisions

EmployeesView::Content EmployeesView::content(const CreateStore& create) {
    // Loading counts only while there is nothing to show: with three employees on screen a refresh
    // keeps the list, and the card appears only when the list is empty. It must be tested before
    // the empty case, or a first load would say that there are no employees yet.
    if (create.employeesLoading() && create.employees().empty()) return Content::loading;
    if (create.employees().empty()) return Content::empty;
    return Content::list;
}

std::string EmployeesView::teamText(const CreateStore& create) {
    return std::to_string(create.employees().size()) + "/" + std::to_string(create.maxEmployees());
}

// Counts exact matches only. An employee with neither "active" nor "paused" falls into neither
// tile, so the two counts can add up to less than the team.
std::size_t EmployeesView::countWithStatus(const CreateStore& create, const std::string& status) {
    const auto& list = create.employees();
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Employee& e) { return e.status == status; }));
}

// The number is formatted once and put into both sentences, so the limit is written with the same
// digits in either language.
std::string EmployeesView::footnote(std::int64_t maxEmployees, ResolvedLanguage lang) {
    const std::string n = std::to_string(maxEmployees);
    return tr(lang, "The current limit is " + n + " employees. Every chat or brief uses credits by model.",
              "الحد الحالي " + n + " موظفين. كل محادثة أو تقرير يستهلك كريدت حسب النموذج.");
}

// ---- the screen

View EmployeesView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // Copied as a shared pointer so that the closures below keep the flag alive without holding
    // the state.
    const std::shared_ptr<platform::Field<bool>> showCreate = s.showCreate;
    std::vector<View> parts{header(c, s)};
    // The banner sits above whichever content is chosen, so a failed refresh does not hide
    // employees already listed. Its action clears the store's field, which removes the banner.
    if (const auto& error = create->employeesError())
        parts.push_back(View(TalvoErrorBanner{*error, [create] { create->employeesError = std::nullopt; }})
                            .accessibilityIdentifier("employees.error"));
    switch (content(*create)) {
        case Content::loading: parts.push_back(View(TalvoLoadingCard{"جارٍ التحميل…"})); break;  // the same in both languages
        case Content::empty:
            parts.push_back(View(TalvoEmptyState{"person.2.badge.plus", tr(lang, "No employees yet", "لا موظفين بعد"),
                                                 tr(lang, "Add your first digital employee — developer, designer, marketer… — and set their shift and model.",
                                                    "أضف أول موظف رقمي — مطوّر، مصمم، مسوّق… — وحدّد دوامه ونموذجه."),
                                                 tr(lang, "Add employee", "إضافة موظف"), [showCreate] { showCreate->set(true); }})
                                .accessibilityIdentifier("employees.empty"));
            break;
        // The tiles appear only together with rows; an empty or loading team shows none.
        case Content::list:
            parts.push_back(stats(c));
            parts.push_back(rows(c));
            break;
    }
    // Outside the switch, so the limit is stated in all three cases.
    parts.push_back(Text(footnote(create->maxEmployees(), lang))
                        .font(Font::system(10))
                        .foregroundStyle(Hierarchy::tertiary)
                        .multilineTextAlignment(TextAlignment::center)
                        .frame({.maxWidth = Infinity}));
    // Refreshing and first appearance both hand the load's task back to the framework instead of
    // detaching it, so the framework can follow it to its end.
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 13, std::move(parts))
                                          .padding(Edges::horizontal, 18)
                                          .padding(Edge::bottom, 30))
        .scrollIndicators(Visibility::hidden)
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle(tr(lang, "My team", "فريقي"))
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
        .toolbar(Visibility::visible)
        .refreshable([create] { return create->loadEmployees(); })
        .task([create] { return create->loadEmployees(); })
        .sheet(Binding<bool>::of(*showCreate), [] {
            return View(CreateEmployeeSheet{})
                .presentationDetents({PresentationDetent::large})
                .presentationDragIndicator(Visibility::visible);
        });
}

View EmployeesView::header(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The same flag the empty state raises, so both ways in open the one sheet attached in body.
    const std::shared_ptr<platform::Field<bool>> showCreate = s.showCreate;
    const View plus = View(GlassCircle{"plus", 40, Color::primary, [showCreate] { showCreate->set(true); }})
                          .accessibilityLabel(tr(lang, "Add employee", "إضافة موظف"))
                          .accessibilityIdentifier("employees.new");
    return View(TalvoPageTitle{tr(lang, "My team", "فريقي"),
                               tr(lang, "Digital employees with roles, personas, shifts and a daily brief.",
                                  "موظفون رقميون بأدوار وشخصيات ودوام وتقرير يومي."),
                               "person.2", plus});
}

View EmployeesView::stats(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const CreateStore& create = c.env<CreateStore>();
    // The first tile reads as members over limit, for example "3/5"; the other two count by
    // status.
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{teamText(create), tr(lang, "team", "فريق"), "person.2", Theme::accent}),
        View(TalvoStatTile{std::to_string(countWithStatus(create, "active")), tr(lang, "active", "نشط"), "checkmark.circle",
                           Theme::success}),
        View(TalvoStatTile{std::to_string(countWithStatus(create, "paused")), tr(lang, "paused", "متوقف"), "pause.circle",
                           Theme::warning}),
    });
}

View EmployeesView::rows(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    const std::vector<Employee>& team = create->employees();
    // A body keeps only the rows' identities: a row is made from the list when it comes into
    // view, and the body runs again before a changed list is laid out.
    LazyRows rows;
    rows.ids.reserve(team.size());
    // The ids give the rows their number and order; make is later called with a position in this
    // list.
    for (const Employee& employee : team) rows.ids.push_back(employee.id);
    const std::size_t listed = team.size();
    // Captures the store, the language and the length, but not the list itself, since the closure
    // runs later, when a row is needed.
    rows.make = [create, lang, listed](std::size_t i) {
        const std::vector<Employee>& list = create->employees.peek();
        // Guards the index. If the ids were taken from five employees and the list has since
        // shrunk to three, position 4 would be out of range; equal lengths keep each position
        // valid.
        if (list.size() != listed) return EmptyView();
        return row(list[i], lang);
    };
    return LazyVStack(HAlign::leading, 13, std::move(rows));
}

// Static and given the language directly, because it is called from the row closure, which has no
// context to read it from.
View EmployeesView::row(const Employee& employee, ResolvedLanguage lang) {
    std::vector<View> details;
    // Skips an empty time as well as a missing one, so the clock never stands alone.
    if (employee.briefTime && !employee.briefTime->empty())
        details.push_back(HStack(VAlign::center, 3, {Image(Symbol{"clock"}), Text(*employee.briefTime)}));
    details.push_back(Text(employee.modelId.value_or("")));
    details.push_back(Text(employee.timezone.value_or("")));
    const View label =
        Theme::surfaceWithHairline(HStack(VAlign::center, 11, {
                   View(EmployeeAvatar{employee, 44}),
                   VStack(HAlign::leading, 3, {
                       HStack(VAlign::center, 5, {
                           Text(outsideText(employee.name)).font(Font::system(14, Weight::semibold)).foregroundStyle(Hierarchy::primary),
                           employeeStatusTag(employee.status, lang),
                       }),
                       Text(roleTitle(employee.role, lang)).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
                       HStack(VAlign::center, 8, std::move(details)).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
                   }),
                   Spacer(2),
                   Image(Symbol{"chevron.forward"})
                       .font(Font::system(10, Weight::semibold))
                       .foregroundStyle(Hierarchy::tertiary)
                       .flipsForRightToLeftLayoutDirection(),
               })
            .padding(11), roundedBox(rowCornerRadius));
    // The employee is captured by value, since the store may replace its list before the tap. The
    // detail screen is built from that copy and switches to the store's detail record once there
    // is one.
    return NavigationLink(label, std::function<View()>([employee] { return View(EmployeeDetailView{employee}); }))
        .buttonStyle(TalvoPressStyle{.scale = 0.99, .pressedOpacity = 0.86})
        .accessibilityIdentifier("employees.row." + employee.id);
}

}  // namespace talvo
