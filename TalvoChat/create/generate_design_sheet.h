#pragma once
// The "New design" sheet: what the design should show, one of four sizes, one of two
// engines, an optional brand kit and a chat model. A generated design goes to onCreated;
// the sheet never closes itself.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/model/design_records.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

class GenerateDesignSheet {
public:
    using OnCreated = std::function<void(const DesignSummary&)>;

    struct Aspect {
        const char* label;
        std::int64_t width;
        std::int64_t height;
    };
    static constexpr std::array<Aspect, 4> aspects{{
        {"1:1", 1080, 1080},
        {"4:5", 1080, 1350},
        {"16:9", 1920, 1080},
        {"9:16", 1080, 1920},
    }};

    struct State {
        std::string prompt;
        int aspect = 0;
        std::string engine = "brief";
        std::optional<std::string> brandKitID;
        std::string modelID = "talvo-sorvik";
        ui::FocusState<bool> focused;
    };

    OnCreated onCreated;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const GenerateDesignSheet&) const { return true; }

    static bool canGenerate(const State& s);
    // The brand-kit menu's label: the chosen kit's name, else "None".
    static std::string brandKitLabel(const CreateStore& create, const std::optional<std::string>& brandKitID,
                                     const std::string& none);
    // Sends the choices as they stand; a created design plays the success haptic and
    // reaches onCreated, even after the sheet has closed.
    static void generate(CreateStore* create, const State& s, OnCreated onCreated);

private:
    ui::View promptField(ui::Context& c, State& s) const;
    ui::View sizeSection(ui::Context& c, State& s) const;
    ui::View engineSection(ui::Context& c, State& s) const;
    ui::View brandKitSection(ui::Context& c, State& s) const;
    ui::View modelSection(ui::Context& c, State& s) const;
    ui::View footer(ui::Context& c, State& s) const;
};

}  // namespace talvo
