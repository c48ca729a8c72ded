/*
 * Folds a list of share items into one and keeps that result in the view's state, so later body
 * calls reuse it.
 */
#include "TalvoChat/foundation/share_sheet.h"

namespace talvo {

using namespace ui;

ShareItem TalvoShareSheet::combined(const std::vector<ShareItem>& items) {
    std::string texts;
    const ShareItem* withBytes = nullptr;
    for (const auto& item : items) {
        if (!item.bytes.empty()) {
            // Later items with bytes are dropped, and an item with bytes never adds its own text
            // to the joined texts.
            if (!withBytes) withBytes = &item;
            continue;
        }
        if (item.text.empty()) continue;
        if (!texts.empty()) texts += "\n";
        texts += item.text;
    }
    if (withBytes) {
        ShareItem out = *withBytes;
        if (out.subject.empty()) out.subject = texts;
        return out;
    }
    ShareItem out;
    out.text = texts;
    for (const auto& item : items)
        if (!item.subject.empty()) {
            out.subject = item.subject;
            break;
        }
    return out;
}

View TalvoShareSheet::body(Context&, State& s) const {
    // The flag, not an empty item, marks the work as done, since an empty list also yields an
    // empty item.
    if (!s.made) {
        s.item = combined(items);
        s.made = true;
    }
    return View(ShareSheetContent{s.item, {}});
}

}  // namespace talvo
