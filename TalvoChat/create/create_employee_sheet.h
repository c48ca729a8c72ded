#pragma once
// The form that adds an AI employee: a name, one of six roles, a persona, a model, the
// daily brief's time and a time zone. A successful add closes it; shifts and traits go
// as empty lists.
#include <array>
#include <memory>
#include <string>

#include "platform/async/observation.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

class CreateEmployeeSheet {
public:
    struct Role {
        const char* id;
        const char* symbol;
        const char* arabic;
        const char* english;
    };
    static constexpr std::array<Role, 6> roles{{
        {"developer", "chevron.left.forwardslash.chevron.right", "مطوّر", "Developer"},
        {"designer", "paintbrush", "مصمم", "Designer"},
        {"marketer", "megaphone", "مسوّق", "Marketer"},
        {"support", "bubble.left.and.text.bubble.right", "دعم", "Support"},
        {"writer", "text.alignleft", "كاتب", "Writer"},
        {"analyst", "chart.bar", "محلل", "Analyst"},
    }};

    struct State {
        std::string name;
        std::string role = "developer";
        std::string persona;
        std::string modelID = "talvo-kalvek";
        std::string timezone;  // the device's zone, set when the sheet is made
        std::string briefTime = "09:00";
        bool filled = false;
        ui::FocusState<bool> focused;
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const CreateEmployeeSheet&) const = default;

    static bool canAdd(const State& s);
    // Sends the fields as they stand; a success plays its haptic and closes the sheet.
    static void addEmployee(CreateStore* create, const State& s, ui::EnvironmentAction dismiss);

private:
    ui::View roleSection(ui::Context& c, State& s) const;
    ui::View modelAndBrief(ui::Context& c, State& s) const;
};

}  // namespace talvo
