#pragma once
// The images section of the create tab: a prompt, a quality and a size, the credits the
// last image cost and what remains, and the images made in this run of the app.
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/design_records.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;

class ImagesPanel {
public:
    struct State {
        std::string prompt;
        std::string quality = "fast";
        std::string size = "square";
        ui::FocusState<bool> focused;
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ImagesPanel&) const = default;

    static std::string sizeTitle(const std::string& size, ResolvedLanguage lang);
    // The tiles' texts: the last charge, the remaining credits, "fast/HQ" costs.
    static std::string lastChargeText(const CreateStore& create);
    static std::string costsText(const ImageStatusEnvelope& status);
    static bool canGenerate(const State& s);
    static void generate(CreateStore* create, const State& s);

private:
    ui::View creditTiles(ui::Context& c, const ImageStatusEnvelope& status) const;
    ui::View optionsRow(ui::Context& c, State& s) const;
    ui::View results(ui::Context& c) const;
};

}  // namespace talvo
