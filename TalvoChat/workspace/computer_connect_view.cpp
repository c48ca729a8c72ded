#include "TalvoChat/workspace/computer_connect_view.h"

#include "TalvoChat/foundation/app_settings.h"

namespace talvo {

using namespace ui;

// Until the pairing form lands, the sheet shows its title.
View ComputerConnectView::body(Context& c) const {
    const auto lang = resolved(c.env<AppSettings>().language());
    return Text(tr(lang, "Connect computer", "ربط الكمبيوتر"))
        .font(Font::system(22, Weight::bold, Design::rounded))
        .frame({.maxWidth = Infinity, .maxHeight = Infinity});
}

}  // namespace talvo
