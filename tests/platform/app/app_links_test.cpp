// Which arguments and forwarded lines count as links of the app's scheme.
#include "platform/app/app_links.h"

#include <gtest/gtest.h>

namespace tp = talvo::platform;

TEST(AppLinks, OnlyWellFormedTalvoURLsAreTaken) {
    const struct {
        // A std::string, because the NUL row gives its length of 14 explicitly; a plain C string
        // would end at the NUL.
        std::string text;
        bool taken;
    } cases[] = {
        {"talvo://pair?url=http%3A%2F%2F192.168.1.5%3A8787&token=abc", true},
        {"TALVO://computer?code=ABC123", true},
        {"talvo:computer?code=1", true},
        {"talvo:", false},
        {"https://talvo.example/pair", false},
        {"xtalvo://pair", false},
        {"/home/user/file.txt", false},
        {"--platform", false},
        {"talvo://pair?url=a b", false},           // a space
        {"talvo://pair\n--evil", false},           // a line break
        {std::string("talvo://pair\0x", 14), false},  // a NUL
        {"talvo://pair?name=\xff\xfe", false},     // not UTF-8
        {"talvo://pair?name=\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a", true},
        {"talvo://pair?t=" + std::string(tp::maxAppLinkBytes - 15, 'a'), true},
        {"talvo://pair?t=" + std::string(tp::maxAppLinkBytes - 14, 'a'), false},
    };
    // The message is cut to 60 characters so that a failing row at the size limit stays readable.
    for (const auto& c : cases) EXPECT_EQ(tp::isAppLink(c.text), c.taken) << c.text.substr(0, 60);
}

// Options and file names are skipped without an error.
TEST(AppLinks, ArgumentsKeepTheirOrderAndDropTheRest) {
    EXPECT_EQ(tp::appLinksIn({"-x", "talvo://computer?code=1", "notes.txt", "talvo://pair?url=u&token=t"}),
              (std::vector<std::string>{"talvo://computer?code=1", "talvo://pair?url=u&token=t"}));
    EXPECT_TRUE(tp::appLinksIn({}).empty());
}
