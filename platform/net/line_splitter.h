#pragma once
// Splits a byte stream into lines as chunks arrive. A line ends at LF, CR or CRLF; a CRLF
// split across two chunks still counts as one break. Splitting happens on bytes only, and
// CR and LF never occur inside a UTF-8 sequence, so a character cut across chunks is
// joined again before its line is handed out.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace talvo::platform {

class LineSplitter {
public:
    // maxLineBytes: the longest line accepted (0: no limit).
    explicit LineSplitter(std::size_t maxLineBytes = 0) : maxLine_(maxLineBytes) {}

    // Calls onLine(std::string_view) for each line completed by chunk. Returns false (and
    // keeps refusing) once a line grows past the limit; nothing more is handed out then.
    template <class F>
    bool feed(std::string_view chunk, F&& onLine) {
        if (overflow_) return false;
        std::size_t pos = 0;
        if (pendingCR_ && !chunk.empty()) {
            pendingCR_ = false;
            if (chunk[0] == '\n') pos = 1;
        }
        while (pos < chunk.size()) {
            const std::size_t rest = chunk.size() - pos;
            const char* start = chunk.data() + pos;
            const char* hit = findBreak(start, rest);
            if (!hit) {
                if (maxLine_ && buffer_.size() + rest > maxLine_) return fail();
                buffer_.append(start, rest);
                break;
            }
            const std::size_t len = static_cast<std::size_t>(hit - start);
            if (maxLine_ && buffer_.size() + len > maxLine_) return fail();
            bool more = true;
            if (buffer_.empty()) {
                more = deliver(onLine, std::string_view(start, len));
            } else {
                buffer_.append(start, len);
                more = deliver(onLine, std::string_view(buffer_));
                buffer_.clear();
            }
            pos += len + 1;
            if (*hit == '\r') {
                if (pos < chunk.size()) {
                    if (chunk[pos] == '\n') ++pos;
                } else {
                    pendingCR_ = true;
                }
            }
            if (!more) return true;  // the reader stopped; the rest is not wanted
        }
        return true;
    }

    // The body ended: hands out a last line that had no line break.
    template <class F>
    void finish(F&& onLine) {
        if (overflow_) return;
        if (!buffer_.empty()) {
            onLine(std::string_view(buffer_));
            buffer_.clear();
        }
        pendingCR_ = false;
    }

    bool overflowed() const { return overflow_; }
    std::size_t maxLineBytes() const { return maxLine_; }

private:
    // A callback may return false to stop reading the rest of the chunk.
    template <class F>
    static bool deliver(F& onLine, std::string_view line) {
        if constexpr (std::is_same_v<decltype(onLine(line)), bool>) {
            return onLine(line);
        } else {
            onLine(line);
            return true;
        }
    }
    static const char* findBreak(const char* p, std::size_t n);
    bool fail() {
        overflow_ = true;
        buffer_.clear();
        return false;
    }

    std::string buffer_;
    std::size_t maxLine_;
    bool pendingCR_ = false;
    bool overflow_ = false;
};

}  // namespace talvo::platform
