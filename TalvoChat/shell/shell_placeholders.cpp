// Placeholder bodies until the sidebar and top bar land.
#include "TalvoChat/shell/sidebar_view.h"
#include "TalvoChat/shell/top_bar_view.h"

namespace talvo {

ui::View SidebarView::body(ui::Context&, State&) const { return ui::View(ui::EmptyView()); }
ui::View TopBarView::body(ui::Context&, State&) const { return ui::View(ui::EmptyView()); }

}  // namespace talvo
