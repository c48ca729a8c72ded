// The stand-in's sign-in and approval pages that the browser opens while a device links.
#include "tools/service-standin/standin.h"

#include <httplib.h>

#include <gtest/gtest.h>

using talvo::standin::ServiceStandin;

TEST(ServiceStandinPages, TheLinkPagesAreServedAsLockedDownHTML) {
    ServiceStandin standin;
    ASSERT_NE(standin.start(), 0);
    httplib::Client client("127.0.0.1", standin.port());
    for (const char* path : {"/login?next=%2Fdevice%3Fcode%3DBCDF-GHJK", "/device?code=BCDF-GHJK"}) {
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(answer->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
        // The code in the address is never written into the markup.
        EXPECT_EQ(answer->body.find("BCDF-GHJK"), std::string::npos) << path;
    }
    const auto other = client.Get("/admin");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    standin.stop();
}
