#pragma once
// The AI employees: "My team", pushed onto the account dashboard's and the projects list's
// navigation stacks. It lists the employees with the plan's limit, opens the create sheet,
// and pushes an employee's detail. Also the avatar and the role table that the other
// employee screens share.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/employee_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

// The circular initials avatar in the colour of the employee's role.
struct EmployeeAvatar {
    Employee employee;
    double size = 44;

    ui::View body(ui::Context& c) const;
    bool operator==(const EmployeeAvatar& o) const { return employee.id == o.employee.id && employee.name == o.employee.name && employee.role == o.employee.role && size == o.size; }

    // The first characters of the first two space-separated words, upper-cased; empty for
    // a blank name.
    static std::string initials(const std::string& name);
    static ui::Color roleColor(const std::optional<std::string>& role);
};

class EmployeesView {
public:
    struct State {
        std::shared_ptr<platform::Field<bool>> showCreate = std::make_shared<platform::Field<bool>>(false);
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const EmployeesView&) const = default;

    // The job title of a role id; the id itself for one outside the table.
    static std::string roleTitle(const std::optional<std::string>& role, ResolvedLanguage lang);
    enum class Content { loading, empty, list };
    static Content content(const CreateStore& create);
    // "3/5", then the counts of active and paused employees.
    static std::string teamText(const CreateStore& create);
    static std::size_t countWithStatus(const CreateStore& create, const std::string& status);
    static std::string footnote(std::int64_t maxEmployees, ResolvedLanguage lang);

private:
    ui::View header(ui::Context& c, State& s) const;
    ui::View stats(ui::Context& c) const;
    // The employees' rows, made as they come into view.
    ui::View rows(ui::Context& c) const;
    static ui::View row(const Employee& employee, ResolvedLanguage lang);
};

// The tag beside an employee's name: "Paused" for the status "paused", else "Active".
ui::View employeeStatusTag(const std::optional<std::string>& status, ResolvedLanguage lang);

}  // namespace talvo
