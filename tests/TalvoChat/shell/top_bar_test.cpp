/*
 * Inserts each tab's symbol name into a set, where a repeat makes insert report false, and pins
 * the exact names of two tabs.
 */
#include "TalvoChat/shell/tab_symbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace talvo {
namespace {

TEST(TabSymbolsTest, EveryTabHasItsOwnSymbol) {
    std::set<std::string> seen;
    for (AppTab tab : allCases<AppTab>()) EXPECT_TRUE(seen.insert(std::string(tabSymbol(tab))).second);
    EXPECT_EQ(tabSymbol(AppTab::workspace), "desktopcomputer");
    EXPECT_EQ(tabSymbol(AppTab::chat), "bubble.left.and.bubble.right");
}

}  // namespace
}  // namespace talvo
