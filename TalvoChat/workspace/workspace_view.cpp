#include "TalvoChat/workspace/workspace_view.h"

#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"

namespace talvo {

using namespace ui;

// Until the section's screens land, it shows its title.
View WorkspaceView::body(Context& c) const {
    const auto lang = resolved(c.env<AppSettings>().language());
    return Text(title(AppTab::workspace, lang))
        .font(Font::system(22, Weight::bold, Design::rounded))
        .frame({.maxWidth = Infinity, .maxHeight = Infinity});
}

}  // namespace talvo
