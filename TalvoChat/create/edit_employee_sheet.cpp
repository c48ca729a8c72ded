/*
 * Edits one employee record in a form and saves it through the create store. When the page
 * appears, the record is copied into a shared Form, and the fields and chips write to that Form
 * alone. Saving turns the Form into a JSON object, waits for the store, and either closes the
 * sheet or puts the store's error text into the Form, where it shows above the button. The sheet's
 * own record is not changed, so Cancel merely dismisses.
 */
#include "TalvoChat/create/edit_employee_sheet.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/ui/navigation.h"
#include "platform/ui/text_input.h"

#include <charconv>

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The record and the Form pointer are taken by value, so the coroutine holds its own copy and a
// share of the Form, and can finish after the sheet has gone.
Task<void> runSave(CreateStore* create, Employee employee, std::shared_ptr<EditEmployeeSheet::Form> form,
                   EnvironmentAction dismiss) {
    // The Form is read once, before the await; typing during the request does not change what is
    // sent.
    const bool saved = co_await create->updateEmployee(employee, EditEmployeeSheet::fields(*form));
    if (saved) {
        dismiss();
        co_return;
    }
    // The text of this failure, as the store holds it now.
    form->error = create->employeesError.peek();
}

}  // namespace

void EditEmployeeSheet::fillFromEmployee(Form& form, const Employee& employee) {
    form.name = employee.name;
    form.persona = employee.persona.value_or("");
    form.briefTime = employee.briefTime.value_or("");
    // A record without a limit shows 100, and since that text is a whole number, saving sends 100
    // even if the field was not touched.
    form.dailyLimit = employee.dailyCreditLimit ? std::to_string(*employee.dailyCreditLimit) : std::string("100");
    // A status other than active or paused is kept: neither chip is then selected, and fields
    // passes it on unless one is tapped.
    form.status = employee.status.value_or("active");
    // The device's zone stands in only for an absent one; an empty text in the record is kept.
    form.timezone = employee.timezone ? *employee.timezone : deviceTimeZoneID();
}

// Accepts an optional sign and ASCII digits, with nothing before or after: "+12" gives 12 and
// "-12" gives -12, while an empty text, a lone sign, "12a" and "1.5" give nothing.
std::optional<std::int64_t> EditEmployeeSheet::parseWholeNumber(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes a minus but refuses a plus, so only a minus is put back. It is parsed with
    // the digits because -9223372036854775808 fits while the same digits without the sign do not.
    const std::string digits = (negative ? "-" : "") + text.substr(at);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The text 9223372036854775808 passes the digit test but overflows int64, which from_chars
    // reports through ec.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

JSONValue::Object EditEmployeeSheet::fields(const Form& form) {
    JSONValue::Object f{
        {"name", form.name.peek()},
        {"persona", form.persona.peek()},
        {"status", form.status.peek()},
        {"timezone", form.timezone.peek()},
    };
    // The four entries above are sent even when empty, whereas an empty brief time, or a limit
    // that is no whole number, leaves its key out of the object.
    if (!form.briefTime.peek().empty()) f.emplace("briefTime", form.briefTime.peek());
    if (const auto limit = parseWholeNumber(form.dailyLimit.peek())) f.emplace("dailyCreditLimit", *limit);
    return f;
}

void EditEmployeeSheet::save(CreateStore* create, const Employee& employee, std::shared_ptr<Form> form,
                             EnvironmentAction dismiss) {
    runSave(create, employee, std::move(form), std::move(dismiss)).detach();
}

View EditEmployeeSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    const EnvironmentAction dismiss = c.environment().dismiss;
    const std::shared_ptr<Form> form = s.form;
    const Employee record = employee;
    std::vector<View> parts{
        View(TalvoField{.label = tr(lang, "Name", "الاسم"), .text = Binding<std::string>::of(form->name), .ltr = lang == ResolvedLanguage::english})
            .accessibilityIdentifier("editEmployee.name"),
        View(TalvoField{.label = tr(lang, "Persona", "الشخصية"), .text = Binding<std::string>::of(form->persona),
                        .axis = Axis::vertical, .ltr = lang == ResolvedLanguage::english})
            .accessibilityIdentifier("editEmployee.persona"),
        HStack(VAlign::center, 8, {
            View(TalvoField{.label = tr(lang, "Daily brief", "تقرير يومي"), .text = Binding<std::string>::of(form->briefTime),
                            .placeholder = "09:00", .ltr = true})
                .accessibilityIdentifier("editEmployee.briefTime"),
            View(TalvoField{.label = tr(lang, "Daily credits", "حد الكريدت"), .text = Binding<std::string>::of(form->dailyLimit),
                            .placeholder = "100", .keyboard = KeyboardType::numberPad, .ltr = true})
                .accessibilityIdentifier("editEmployee.dailyLimit"),
        }),
        View(TalvoField{.label = tr(lang, "Timezone", "المنطقة الزمنية"), .text = Binding<std::string>::of(form->timezone),
                        .placeholder = "Asia/Riyadh", .ltr = true})
            .accessibilityIdentifier("editEmployee.timezone"),
        HStack(VAlign::center, 7, {
            View(TalvoChip{tr(lang, "Active", "نشط"), "checkmark", form->status() == "active", Theme::accent,
                           [form] { form->status = std::string("active"); }})
                .accessibilityIdentifier("editEmployee.active"),
            View(TalvoChip{tr(lang, "Paused", "متوقف"), "pause", form->status() == "paused", Theme::accent,
                           [form] { form->status = std::string("paused"); }})
                .accessibilityIdentifier("editEmployee.paused"),
        }),
    };
    if (const auto& error = form->error()) parts.push_back(View(TalvoErrorBanner{*error, {}}));
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Save", "حفظ"), .icon = "checkmark", .loading = create->employeeBusy(),
                                            .action = [create, record, form, dismiss] { save(create, record, form, dismiss); }})
                        .accessibilityIdentifier("editEmployee.save"));
    const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(parts)).padding(18))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle(tr(lang, "Edit employee", "تعديل الموظف"))
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar(Visibility::visible)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Cancel", "إلغاء"), [dismiss] { dismiss(); })
                                                    .accessibilityIdentifier("editEmployee.cancel")}});
    // Filling waits for the page to appear because body reads the Form to build the page; filling
    // there would overwrite typed text each time body ran.
    return NavigationStack(page).tint(Theme::accent).onAppear([form, record] { fillFromEmployee(*form, record); });
}

}  // namespace talvo
