// What the stand-in's answers look like on the wire: a large file's answer to a client that
// takes brotli comes brotli-compressed once (not again by the server below), with its length,
// and decodes to the same text as the plain answer; gzip and plain clients get theirs.
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace talvo::standin {
namespace {

struct Wire {
    std::string body;  // decoded
    std::vector<std::string> encodings;
    std::string type;
};

Wire fetch(ServiceStandin& server, const std::string& path, const std::string& accept) {
    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers = {{"Authorization", std::string("Bearer ") + ServiceStandin::memberToken}};
    if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
    const auto res = client.Get(path, headers);
    Wire w;
    if (!res) return w;
    w.body = res->body;
    w.type = res->get_header_value("Content-Type");
    for (auto [at, end] = res->headers.equal_range("Content-Encoding"); at != end; ++at) w.encodings.push_back(at->second);
    return w;
}

TEST(StandinAnswerEncoding, LargeFileComesOnceCompressedAndWhole) {
    ServiceStandin server;
    ASSERT_GT(server.start(), 0);
    std::string content;
    for (int i = 0; content.size() < 3'000'000; ++i) content += "line " + std::to_string(i) + " of a long file, مرحبا\n";
    httplib::Client client("127.0.0.1", server.port());
    const auto saved = client.Put("/api/projects/proj-1/workspace/file",
                                  {{"Authorization", std::string("Bearer ") + ServiceStandin::memberToken}},
                                  nlohmann::json({{"path", "big.txt"}, {"content", content}}).dump(), "application/json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);

    const std::string path = "/api/projects/proj-1/workspace/file?path=big.txt";
    const Wire plain = fetch(server, path, "");
    ASSERT_EQ(nlohmann::json::parse(plain.body)["file"]["content"], content);
    EXPECT_TRUE(plain.encodings.empty());
    for (const auto& [accept, encoding] : std::vector<std::pair<std::string, std::string>>{
             {"gzip, deflate, br", "br"}, {"br;q=1.0", "br"}, {"gzip, deflate", "gzip"}}) {
        const Wire w = fetch(server, path, accept);
        EXPECT_EQ(w.encodings, std::vector<std::string>{encoding}) << accept;
        EXPECT_EQ(w.body, plain.body) << accept;
        EXPECT_EQ(w.type, "application/json") << accept;
    }
    // A small answer too.
    const Wire list = fetch(server, "/api/projects", "br");
    EXPECT_EQ(list.encodings, std::vector<std::string>{"br"});
    EXPECT_TRUE(nlohmann::json::parse(list.body).contains("projects"));
}

}  // namespace
}  // namespace talvo::standin
