// The stand-in's server: request log, scripted answers and the session checks. The
// demo data and its endpoints are in routes.cpp.
#include "tools/service-standin/standin.h"

#include "tools/service-standin/device_links.h"
#include "tools/service-standin/routes.h"

#include <brotli/encode.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace talvo::standin {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The server's own brotli runs at its slowest quality (11): a few megabytes of a file took
// seconds to compress. Quality 5 is a level meant for answers made as they are asked for.
constexpr int liveBrotliQuality = 5;

// The types the server compresses by itself (and would compress again after us).
bool compressible(const std::string& type) {
    return (type.rfind("text/", 0) == 0 && type != "text/event-stream") || type == "image/svg+xml" ||
           type == "application/javascript" || type == "application/json" || type == "application/xml" ||
           type == "application/xhtml+xml";
}

bool acceptsBrotli(const httplib::Request& req) {
    const std::string accepted = req.get_header_value("Accept-Encoding");
    std::size_t start = 0;
    while (start < accepted.size()) {
        std::size_t end = accepted.find(',', start);
        if (end == std::string::npos) end = accepted.size();
        std::string item = accepted.substr(start, end - start);
        item = item.substr(0, item.find(';'));
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (item == "br") return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> brotli(const std::string& body) {
    std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
    std::size_t size = out.size();
    if (out.empty() ||
        !BrotliEncoderCompress(liveBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
}

// A whole answer's body: brotli at the live quality where the client takes it, else as the
// server sends it (gzip at zlib's default level where the client takes that).
void sendBody(const httplib::Request& req, httplib::Response& res, const std::string& body, const std::string& type) {
    std::optional<std::string> packed;
    if (!body.empty() && compressible(type) && acceptsBrotli(req)) packed = brotli(body);
    if (!packed) {
        res.set_content(body, type);
        return;
    }
    res.set_header("Content-Encoding", "br");
    res.set_header("Vary", "Accept-Encoding");
    // A body given with its length goes out as it is: the server compresses only the others.
    auto bytes = std::make_shared<const std::string>(std::move(*packed));
    res.set_content_provider(bytes->size(), type, [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, length);
    });
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (!hasQuery) return items;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view item(query.data() + start, end - start);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            items.emplace_back(percentDecode(item), "");
        else
            items.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
        start = end + 1;
    }
    return items;
}

void ChunkGate::release(int count) {
    {
        std::lock_guard lock(mutex_);
        released_ += count;
    }
    wake_.notify_all();
}

bool ChunkGate::take(const std::function<bool()>& giveUp) {
    std::unique_lock lock(mutex_);
    while (released_ == 0) {
        if (giveUp()) return false;
        wake_.wait_for(lock, std::chrono::milliseconds(20));
    }
    --released_;
    return true;
}

struct ServiceStandin::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<int> aborted{0};
    std::vector<RecordedRequest> log;
    std::map<std::string, std::deque<ScriptedAnswer>> scripts;
    std::string dataFolder;
    std::unique_ptr<Routes> routes = std::make_unique<Routes>();
    DeviceLinks devices;

    // Sleeps for d, or less when the server stops.
    void pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, d, [&] { return stopping.load(); });
    }

    // Called with the mutex held.
    std::optional<ScriptedAnswer> takeScript(const std::string& method, const std::string& path) {
        for (const std::string& key : {method + " " + path, "* " + path}) {
            auto it = scripts.find(key);
            if (it != scripts.end() && !it->second.empty()) {
                ScriptedAnswer a = std::move(it->second.front());
                it->second.pop_front();
                return a;
            }
        }
        return std::nullopt;
    }

    void playScript(ScriptedAnswer a, const httplib::Request& req, httplib::Response& res) {
        if (a.delay.count() > 0) pause(a.delay);
        res.status = a.status;
        for (const auto& [name, value] : a.headers) res.set_header(name, value);
        if (a.chunks.empty() && !a.stall && !a.drop) {
            sendBody(req, res, a.body, a.contentType);
            return;
        }
        auto chunks = std::make_shared<std::vector<std::string>>(a.chunks);
        if (chunks->empty() && !a.body.empty()) chunks->push_back(a.body);
        auto next = std::make_shared<std::size_t>(0);
        const auto chunkDelay = a.chunkDelay;
        const bool stall = a.stall, drop = a.drop;
        auto gate = a.gate;
        auto provider = [this, chunks, next, chunkDelay, stall, drop, gate](std::size_t, httplib::DataSink& sink) {
            if (*next < chunks->size()) {
                if (*next > 0 && chunkDelay.count() > 0) pause(chunkDelay);
                if (gate && !gate->take([&] { return stopping || !sink.is_writable(); })) return false;
                if (stopping) return false;
                const std::string& c = (*chunks)[(*next)++];
                if (!c.empty() && !sink.write(c.data(), c.size())) {
                    ++aborted;  // the client went away mid-body
                    return false;
                }
                return true;
            }
            if (drop) return false;
            if (stall) {
                // Hold the connection until the client gives up or the server stops.
                while (!stopping && sink.is_writable()) pause(std::chrono::milliseconds(20));
                return false;
            }
            sink.done();
            return true;
        };
        if (drop) {
            // A body that promises more bytes than it sends (a chunked one would still be
            // closed properly by the server).
            std::size_t promised = 64;
            for (const std::string& c : *chunks) promised += c.size();
            res.set_content_provider(promised, a.contentType,
                                     [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return provider(offset, sink);
                                     });
        } else {
            // The server gzips plain "application/json" and would then hold chunks back;
            // with a charset parameter it sends them as they come.
            const std::string type = a.contentType == "application/json" ? "application/json; charset=utf-8" : a.contentType;
            res.set_chunked_content_provider(type, provider);
        }
    }

    // "/api/computers/{id}/proxy/..." goes on to the paired companion with its pairing
    // token in place of the account's session; true when the path was one of these.
    bool relay(const RecordedRequest& r, const httplib::Request& req, httplib::Response& res) {
        static const std::string prefix = "/api/computers/";
        if (r.path.rfind(prefix, 0) != 0) return false;
        const std::size_t idEnd = r.path.find('/', prefix.size());
        if (idEnd == std::string::npos || r.path.compare(idEnd, 7, "/proxy/") != 0) return false;
        const std::string id = percentDecode(r.path.substr(prefix.size(), idEnd - prefix.size()));
        const std::string rest = r.path.substr(idEnd + 6);
        Reply refusal;
        std::optional<Routes::RelayComputer> target;
        {
            std::lock_guard lock(mutex);
            target = routes->relayTarget(r, id, refusal);
        }
        if (!target) {
            res.status = refusal.status;
            res.set_content(refusal.body, refusal.contentType);
            return true;
        }
        httplib::Client client(target->url);
        client.set_connection_timeout(3);
        client.set_read_timeout(250);
        httplib::Headers headers = {{"Authorization", "Bearer " + target->token}, {"Accept", "application/json"}};
        const std::string type = r.header("Content-Type").value_or("application/json");
        const std::string path = rest + (r.hasQuery ? "?" + r.query : std::string());
        auto forward = [&]() -> httplib::Result {
            if (r.method == "POST") return client.Post(path, headers, r.body, type);
            if (r.method == "PUT") return client.Put(path, headers, r.body, type);
            if (r.method == "DELETE") return client.Delete(path, headers, r.body, type);
            return client.Get(path, headers);
        };
        if (r.method != "GET" && r.method != "POST" && r.method != "PUT" && r.method != "DELETE") {
            res.status = 405;
            res.set_content(R"({"error":"method_not_allowed"})", "application/json");
            return true;
        }
        httplib::Result answer = forward();
        if (!answer) {
            res.status = 502;
            res.set_content(R"({"error":{"code":"computer_offline","message":"The computer is offline."}})",
                            "application/json");
            return true;
        }
        res.status = answer->status;
        const std::string answerType =
            answer->has_header("Content-Type") ? answer->get_header_value("Content-Type") : "application/json";
        sendBody(req, res, answer->body, answerType);
        return true;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        const std::size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        if (q != std::string::npos) {
            r.hasQuery = true;
            r.query = req.target.substr(q + 1);
        }
        for (const auto& [name, value] : req.headers) {
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            r.headers.emplace_back(name, value);
        }
        r.body = req.body;
        std::optional<ScriptedAnswer> scripted;
        {
            // A request is logged and takes its script at once: a test that waits for one request
            // to arrive before sending the next relies on the first taking the first script.
            std::lock_guard lock(mutex);
            log.push_back(r);
            scripted = takeScript(r.method, r.path);
        }
        if (scripted) return playScript(std::move(*scripted), req, res);
        if (relay(r, req, res)) return;
        Reply reply;
        {
            std::lock_guard lock(mutex);
            auto device = devices.handle(r, *routes);
            reply = device ? std::move(*device) : routes->handle(r);
        }
        if (reply.delay.count() > 0) pause(reply.delay);
        if (reply.events.empty()) {
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers) res.set_header(name, value);
            sendBody(req, res, reply.body, reply.contentType);
            return;
        }
        ScriptedAnswer a;
        a.status = reply.status;
        a.headers = reply.headers;
        a.contentType = "text/event-stream";
        a.chunkDelay = reply.eventDelay;
        for (const std::string& e : reply.events) a.chunks.push_back("data: " + e + "\n\n");
        a.chunks.push_back("data: [DONE]\n\n");
        playScript(std::move(a), req, res);
    }
};

ServiceStandin::ServiceStandin() : impl_(std::make_unique<Impl>()) {
    impl_->server.set_keep_alive_max_count(1000);
    // Head and body go out as separate writes; without this each answer would wait for
    // the client's delayed acknowledgement.
    impl_->server.set_tcp_nodelay(true);
    // An idle kept-alive connection holds a worker, and stop() waits for the workers.
    impl_->server.set_keep_alive_timeout(1);
    impl_->server.set_payload_max_length(64u << 20);
    // Every path goes to one handler, which routes by itself on the raw, still encoded path.
    auto all = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", all);
    impl_->server.Post(".*", all);
    impl_->server.Put(".*", all);
    impl_->server.Patch(".*", all);
    impl_->server.Delete(".*", all);
    impl_->server.Options(".*", all);
}

ServiceStandin::~ServiceStandin() { stop(); }

int ServiceStandin::start(int port) {
    if (impl_->thread.joinable()) return impl_->port;
    impl_->stopping = false;
    // The socket layer would cut a larger number down to some other port.
    if (port < 0 || port > 65535) return 0;
    // Loopback only: the demo data and its tokens must never be reachable from outside.
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else {
        impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : 0;
    }
    if (impl_->port <= 0) {
        impl_->port = 0;
        return 0;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return impl_->port;
}

void ServiceStandin::stop() {
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

void ServiceStandin::setDataFolder(const std::string& folder) {
    std::lock_guard lock(impl_->mutex);
    impl_->dataFolder = folder;
    impl_->routes = std::make_unique<Routes>(folder);
}

int ServiceStandin::abortedStreams() const { return impl_->aborted; }

int ServiceStandin::port() const { return impl_->port; }
std::string ServiceStandin::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void ServiceStandin::script(const std::string& method, const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method + " " + path].push_back(std::move(answer));
}

std::vector<RecordedRequest> ServiceStandin::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::optional<RecordedRequest> ServiceStandin::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->log.empty()) return std::nullopt;
    return impl_->log.back();
}

std::optional<RecordedRequest> ServiceStandin::lastRequest(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->log.rbegin(); it != impl_->log.rend(); ++it)
        if (it->method == method && it->path == path) return *it;
    return std::nullopt;
}

std::size_t ServiceStandin::requestCount(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return std::size_t(std::count_if(impl_->log.begin(), impl_->log.end(),
                                     [&](const RecordedRequest& r) { return r.method == method && r.path == path; }));
}

void ServiceStandin::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

void ServiceStandin::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
    impl_->scripts.clear();
    impl_->routes = std::make_unique<Routes>(impl_->dataFolder);
    impl_->aborted = 0;
    impl_->devices.reset();
}

DeviceLinks& ServiceStandin::deviceLinks() { return impl_->devices; }

std::string ServiceStandin::registerComputer(const std::string& url, const std::string& token, const std::string& name,
                                             const std::string& platform) {
    std::lock_guard lock(impl_->mutex);
    return impl_->routes->registerComputer(url, token, name, platform);
}

}  // namespace talvo::standin
