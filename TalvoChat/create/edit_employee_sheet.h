#pragma once
// Changes an AI employee: name, persona, daily brief, daily credit limit, time zone and
// status. Save sends them as a partial update; role, model, traits and shifts are never
// sent from here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

class EditEmployeeSheet {
public:
    // Shared with the save task, which may end after the sheet went.
    struct Form {
        platform::Field<std::string> name;
        platform::Field<std::string> persona;
        platform::Field<std::string> briefTime;
        platform::Field<std::string> dailyLimit{"100"};
        platform::Field<std::string> status{"active"};
        platform::Field<std::string> timezone;
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    Employee employee;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const EditEmployeeSheet& o) const { return employee.id == o.employee.id; }

    static void fillFromEmployee(Form& form, const Employee& employee);
    // The fields Save sends.
    static JSONValue::Object fields(const Form& form);
    // A base-10 whole number: an optional sign, ASCII digits only, within 64 bits.
    static std::optional<std::int64_t> parseWholeNumber(const std::string& text);
    static void save(CreateStore* create, const Employee& employee, std::shared_ptr<Form> form,
                     ui::EnvironmentAction dismiss);
};

}  // namespace talvo
