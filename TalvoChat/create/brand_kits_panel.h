#pragma once
// The brand-kits section of the create tab: the account's kits as cards previewing their
// colours and fonts, deleted with one tap, and the sheet that adds a kit from five colours
// and two fonts.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class CreateStore;
struct BrandKit;

class BrandKitsPanel {
public:
    struct Font {
        const char* id;
        const char* title;
    };
    static constexpr std::array<Font, 6> fonts{{
        {"ibm-plex-ar", "IBM Plex Arabic"},
        {"cairo", "Cairo"},
        {"tajawal", "Tajawal"},
        {"alexandria", "Alexandria"},
        {"noto-kufi", "Noto Kufi"},
        {"reem-kufi", "Reem Kufi"},
    }};
    static constexpr std::array<const char*, 5> swatchKeys{"bg", "surface", "fg", "accent", "accent2"};

    // The add sheet's inputs: state of the panel, kept when the sheet closes; shared with
    // the save task, which may end after the panel went.
    struct Form {
        platform::Field<bool> showAdd{false};
        platform::Field<std::string> name;
        platform::Field<std::string> bg{"#0B0B0F"};
        platform::Field<std::string> surface{"#1A1A22"};
        platform::Field<std::string> fg{"#FFFFFF"};
        platform::Field<std::string> accent{"#5B8CFF"};
        platform::Field<std::string> accent2{"#7C5CFF"};
        platform::Field<std::string> displayFont{"ibm-plex-ar"};
        platform::Field<std::string> bodyFont{"cairo"};
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const BrandKitsPanel&) const = default;

    // The colour texts a kit's card shows, in swatch order: scalars only.
    static std::vector<std::string> swatchValues(const JSONValue& tokens);
    static std::string fontTitle(const std::string& id);
    // The ten tokens Save sends.
    static std::map<std::string, std::string> tokens(const Form& form);
    static bool canSave(const Form& form);
    static void saveKit(CreateStore* create, std::shared_ptr<Form> form);
    static void deleteKit(CreateStore* create, const BrandKit& kit);
    static ui::View addSheet(ui::Context& c, std::shared_ptr<Form> form);

private:
    ui::View kitCard(ui::Context& c, const BrandKit& kit) const;
};

// The add-kit sheet over the panel's form.
struct AddBrandKitSheet {
    std::shared_ptr<BrandKitsPanel::Form> form;
    ui::View body(ui::Context& c) const { return BrandKitsPanel::addSheet(c, form); }
    bool operator==(const AddBrandKitSheet&) const = default;
};

}  // namespace talvo
