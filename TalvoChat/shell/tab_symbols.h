#pragma once
// The symbol each top-level tab shows in the section menu and the sidebar chips.
#include "TalvoChat/foundation/app_navigation.h"

#include <string_view>

namespace talvo {

std::string_view tabSymbol(AppTab tab);

// Posted on the default notification centre to make the gallery reload.
inline constexpr std::string_view refreshSectionNotification = "talvo.refresh.section";
// The notification carries no object of its own: the asking tab's raw value rides in
// its user info under this key.
inline constexpr std::string_view refreshSectionTabKey = "tab";

}  // namespace talvo
