#pragma once
// The sidebar's lists: the search over the stored conversations and the date
// groups of the ones that are not pinned. Pure functions of their inputs, so the
// view recomputes them on every evaluation.
#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/clock.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

struct ConversationGroup {
    std::string title;
    std::vector<const Conversation*> conversations;
};

// Whether the field's text, trimmed, asks for a search.
bool isSearchQuery(std::string_view search);

// `candidates` newest first; keeps those whose title or preview the query matches (the
// search rule of SearchQuery), in order.
std::vector<const Conversation*> sidebarSearchResults(const std::vector<const Conversation*>& candidates,
                                                      std::string_view search);

// Today, Yesterday, Previous 7 days, Older (empty groups dropped) of the non-pinned
// conversations, judged by updatedAt against `now` in the time zone `timeZoneID`
// (empty: the device's zone).
std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  std::chrono::system_clock::time_point now,
                                                  std::string_view timeZoneID, ResolvedLanguage language);
// The same with "now" read once from the clock's calendar time.
std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  const platform::Clock& clock, std::string_view timeZoneID,
                                                  ResolvedLanguage language);

}  // namespace talvo
