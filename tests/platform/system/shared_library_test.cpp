/*
 * Opens libraries from a list of candidate names and looks up functions by name into typed
 * pointers, checking that failures leave the missing name in error().
 */
#include "platform/system/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tp = talvo::platform;

namespace {

TEST(SharedLibrary, OpensTheFirstThatLoadsAndNamesWhatIsMissing) {
    // The first name cannot load, so success here proves the fallback to the second, and error()
    // must end up empty.
    auto library = tp::SharedLibrary::open({"libtalvo-no-such-library.so.1", "libc.so.6"});
    ASSERT_TRUE(library.loaded()) << library.error();
    EXPECT_TRUE(library.error().empty());
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(library.take(length, "strlen"));
    EXPECT_EQ(length("four"), 4u);

    void (*missing)() = nullptr;
    EXPECT_FALSE(library.take(missing, "talvo_no_such_function"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(library.error().find("talvo_no_such_function"), std::string::npos) << library.error();

    auto none = tp::SharedLibrary::open({"libtalvo-no-such-library.so.1"});
    EXPECT_FALSE(none.loaded());
    EXPECT_NE(none.error().find("libtalvo-no-such-library.so.1"), std::string::npos) << none.error();
    // strlen was found through libc above; here the lookup fails because no library was loaded.
    EXPECT_FALSE(none.take(missing, "strlen"));
}

}  // namespace
