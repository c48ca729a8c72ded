// Links and share links.
#include "platform/ui/link.h"

#include "platform/ui/accessibility.h"
#include "platform/ui/binding.h"

namespace talvo::ui {
namespace {

// Builds links and share links out of buttons. A link reads the open-URL action from the
// environment when its body runs, and a tap calls that action with the URL. A share link keeps one
// flag in its state: a tap sets it, and the share sheet is bound to it.
struct LinkView {
    View label;
    std::string url;
    View body(Context& c) const {
        // The action and the URL are copied into the tap handler, which runs after body has
        // returned.
        OpenURLAction open = c.environment().openURL;
        std::string target = url;
        // The automatic button style colours the label with the tint.
        return detail::accessibilityControl(Button(label, [open, target] { open(target); }).accessibilityValue(url),
                                            {.role = AccessibleRole::link});
    }
};

struct ShareLinkView {
    View label;
    ShareItem item;
    struct State {
        bool presented = false;
    };
    View body(Context&, State& s) const {
        return Button(label, [&s] { s.presented = true; }).shareSheet(Binding<bool>::to(s.presented), item);
    }
};

}  // namespace

View Link(std::string title, std::string url) { return Link(Text(std::move(title)), std::move(url)); }
View Link(View label, std::string url) { return View(LinkView{std::move(label), std::move(url)}); }

View ShareLink(View label, ShareItem item) { return View(ShareLinkView{std::move(label), std::move(item)}); }
View ShareLink(std::string title, ShareItem item) {
    return ShareLink(HStack(VAlign::center, 6, {Image(Symbol{"square.and.arrow.up"}), Text(std::move(title))}),
                     std::move(item));
}

}  // namespace talvo::ui
