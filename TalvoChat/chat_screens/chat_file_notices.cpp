/*
 * Turns two conditions of the chat store, a failed save and a file set aside, into error banners
 * whose buttons act straight on the store.
 */
#include "TalvoChat/chat_screens/chat_file_notices.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"

namespace talvo {

using namespace ui;

View ChatFileNotices::body(Context& c) const {
    auto& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ChatStore* store = &chat;
    std::vector<View> notices;
    // The two checks are independent: both banners can show together, with the save problem on
    // top.
    if (const auto& problem = chat.saveProblem())
        notices.push_back(View(TalvoErrorBanner{ChatStore::saveProblemText(*problem, chat.store.fileURL().parent_path(), lang),
                                                [store] { store->save(); }})
                              .accessibilityIdentifier("chat.saveProblem"));
    if (const auto& file = chat.setAsideFile())
        notices.push_back(View(TalvoErrorBanner{ChatStore::setAsideText(*file, lang), [store] { store->setAsideFile = std::nullopt; }})
                              .accessibilityIdentifier("chat.setAside"));
    // Returning early leaves out the padding as well, so no gap of 6 points remains when there is
    // nothing to say.
    if (notices.empty()) return EmptyView();
    return VStack(HAlign::center, 6, std::move(notices)).padding(Edges::horizontal, 16).padding(Edge::bottom, 6);
}

}  // namespace talvo
