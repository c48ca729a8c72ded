#pragma once
// The sheet in which the chat model is chosen: the merged catalog grouped by speed,
// the default and the selected model marked, and a refresh from the service.
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "platform/ui/view.h"

namespace talvo {
class AppSettings;

struct ModelSection {
    std::string title;
    std::vector<TalvoModel> models;
};

std::string speedText(TalvoModel::Speed speed, ResolvedLanguage language);

struct ModelPickerView {
    ui::View body(ui::Context& c) const;
    bool operator==(const ModelPickerView&) const = default;

    // The merged catalog by speed class (flash, balanced, deep), empty classes left out.
    static std::vector<ModelSection> sections(const AppSettings& settings, ResolvedLanguage language);
    static constexpr const char* defaultModelID = "talvo-sorvik";
};

}  // namespace talvo
