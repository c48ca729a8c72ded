/*
 * Runs an HTTP server on a second thread and sends three web requests to it through one transport.
 * The approve handler copies the Cookie header into seenCookie before it answers, so the test
 * reads it only after runUntilDone returns.
 */
#include "TalvoChat/identity/net_device_transport.h"

#include "platform/async/testing.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <thread>

namespace {

// The web session over loopback: the cookie the sign-in sets comes back on the
// next request, is gone once cleared, and its jar file is private.
TEST(NetDeviceTransport, WebSessionKeepsAndClearsItsCookies) {
    httplib::Server server;
    std::string seenCookie;
    server.Post("/api/auth/email/verify", [](const httplib::Request&, httplib::Response& res) {
        // Expires makes this a persistent cookie, and the date must lie ahead for the next request
        // to carry it.
        res.set_header("Set-Cookie", "sid=abc; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT");
        res.set_content(R"({"token":"t"})", "application/json");
    });
    server.Post("/api/devices/approve", [&](const httplib::Request& req, httplib::Response& res) {
        seenCookie = req.get_header_value("Cookie");
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    talvo::test::TempDir dir;
    const auto jar = dir.path() / "web" / "cookies";
    {
        auto transport = talvo::makeNetDeviceTransport(jar);
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        talvo::DeviceHttpRequest verify;
        verify.url = base + "/api/auth/email/verify";
        auto first = transport->sendWeb(verify);
        EXPECT_EQ(talvo::platform::runUntilDone(first).status, 200);
        talvo::DeviceHttpRequest approve;
        approve.url = base + "/api/devices/approve";
        auto second = transport->sendWeb(approve);
        talvo::platform::runUntilDone(second);
        EXPECT_EQ(seenCookie, "sid=abc");

        if (std::filesystem::exists(jar)) {
            struct stat info {};
            ASSERT_EQ(::stat(jar.c_str(), &info), 0);
            // The mask drops the file type bits: 0100600 & 0777 is 0600, read and write for the
            // owner alone.
            EXPECT_EQ(info.st_mode & 0777, 0600);
        }
        transport->clearWebCookies("127.0.0.1");
        // An absent header reads as an empty string, so this marker shows that the third request
        // did reach the handler.
        seenCookie = "none";
        auto third = transport->sendWeb(approve);
        talvo::platform::runUntilDone(third);
        EXPECT_EQ(seenCookie, "");
    }
    // stop ends listen_after_bind, without which join would keep waiting.
    server.stop();
    thread.join();
}

}  // namespace
