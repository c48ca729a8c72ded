#pragma once
// One AI employee: who it is and whether it is active, its presence, the conversation with
// it and a composer to message it or run its daily brief; a menu edits, briefs or deletes.
// Everything shown comes from the create store; the screen keeps only its draft.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

class EmployeeDetailView {
public:
    struct State {
        std::string draft;
        std::shared_ptr<platform::Field<bool>> showEdit = std::make_shared<platform::Field<bool>>(false);
        std::shared_ptr<platform::Field<bool>> showDelete = std::make_shared<platform::Field<bool>>(false);
        ui::FocusState<bool> focused;
    };

    Employee employee;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const EmployeeDetailView& o) const { return employee.id == o.employee.id; }

    // The record the store's detail holds, else the one the screen was opened with.
    static Employee currentEmployee(const CreateStore& create, const Employee& employee);
    static std::vector<EmployeeMessage> messages(const CreateStore& create, const std::string& id);
    static std::optional<JSONValue> presence(const CreateStore& create, const std::string& id);
    // The presence card's line: its "label", else its "status", else "Ready".
    static std::string presenceLabel(const JSONValue& presence, ResolvedLanguage lang);
    // Brings "employee.bottom" into view at the bottom edge.
    static void scrollToBottom(const ui::ScrollProxy& proxy);
    static void send(CreateStore* create, const Employee& employee, State& s);
    static void runBrief(CreateStore* create, const Employee& employee);

private:
    ui::View header(ui::Context& c, const Employee& current) const;
    ui::View messageList(ui::Context& c, const Employee& current) const;
    ui::View presenceCard(ui::Context& c, const JSONValue& presence) const;
    ui::View messageRow(ui::Context& c, const EmployeeMessage& message, const Employee& current) const;
    ui::View composer(ui::Context& c, State& s, const Employee& current) const;
};

}  // namespace talvo
