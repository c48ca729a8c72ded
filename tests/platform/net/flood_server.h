#pragma once
// A loopback HTTP server that answers every request with a body written as fast as the
// socket takes it (endless, or of a given length), and notes when the client closed the
// connection; and the process's resident memory, to hold a transfer to a bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvo::test {

class FloodServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        int status = 200;
        std::string contentType = "application/octet-stream";
        // Repeated for the whole body.
        std::string unit = "x";
        // Written once before the repeated units.
        std::string prefix{};
        // A Content-Length of this many bytes; none sends an endless chunked body.
        std::optional<std::uint64_t> length{};
    };

    explicit FloodServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FloodServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : writers_) t.join();
        ::close(listener_);
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint64_t bytesSent() const { return sent_; }
    int connections() const { return connections_; }
    // When the client was last seen to close a connection the server was still writing to.
    std::optional<Clock::time_point> closedAt() const {
        std::lock_guard lock(mutex_);
        return closedAt_;
    }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            writers_.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads the request head and a body of its Content-Length.
    bool readRequest(int client) {
        std::string got;
        char buffer[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        while (!stop_) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = got.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = got.substr(0, headEnd);
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (const auto at = lower.find("content-length:"); at != std::string::npos)
                    length = std::stoul(lower.substr(at + 15));
            }
            if (headEnd != std::string::npos && got.size() >= headEnd + 4 + length) return true;
        }
        return false;
    }

    bool write(int client, std::string_view bytes) {
        while (!bytes.empty()) {
            if (stop_) return false;
            pollfd p{client, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                std::lock_guard lock(mutex_);
                closedAt_ = Clock::now();
                return false;
            }
            sent_ += static_cast<std::uint64_t>(n);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void serve(int client) {
        if (readRequest(client)) {
            std::string head = "HTTP/1.1 " + std::to_string(answer_.status) + " OK\r\nContent-Type: " + answer_.contentType + "\r\n";
            head += answer_.length ? "Content-Length: " + std::to_string(*answer_.length) + "\r\n\r\n"
                                   : std::string("Transfer-Encoding: chunked\r\n\r\n");
            std::string block;
            while (block.size() < (64u << 10)) block += answer_.unit;
            auto framed = [&](std::string_view data) {
                if (answer_.length) return std::string(data);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", data.size());
                return size + std::string(data) + "\r\n";
            };
            bool open = write(client, head) && (answer_.prefix.empty() || write(client, framed(answer_.prefix)));
            const std::string chunk = framed(block);
            std::uint64_t left = answer_.length ? *answer_.length - std::min<std::uint64_t>(*answer_.length, answer_.prefix.size())
                                                : UINT64_MAX;
            while (open && left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                open = write(client, n == block.size() ? std::string_view(chunk) : std::string_view(framed(block.substr(0, n))));
                if (answer_.length) left -= n;
            }
            // A client that read the whole body closes when it likes; wait for that.
            char byte;
            while (open && !stop_) {
                pollfd p{client, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::recv(client, &byte, 1, 0) <= 0) break;
            }
        }
        ::close(client);
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> closedAt_;
    std::thread acceptor_;
    std::vector<std::thread> writers_;
};

// The most this process has held resident since the last resetPeakResident(), in MB.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace talvo::test
