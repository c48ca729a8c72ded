// The most the process holds while decoding a hostile answer: 60 MB of "[]," as a
// free-form value, and a record whose one unknown member is that text. Each in a child
// process of its own, so that each peak is its own.
#include "TalvoChat/model/decoder.h"
#include "bench/support/peak_memory.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

struct Note {
    std::string id;
    std::optional<std::string> text;
    static constexpr std::string_view recordName = "Note";
    static constexpr auto fields() {
        using namespace talvo::recordfields;
        return std::make_tuple(field("id", &Note::id), field("text", &Note::text));
    }
};

void measure(const char* name, const std::function<std::string()>& decodeIt) {
    talvo::bench::inChildProcess([&] {
        std::string outcome;
        try {
            outcome = decodeIt();
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        std::printf("bench json %s peak resident: %.1f MB (%s)\n", name, talvo::bench::peakResidentMB(), outcome.c_str());
    });
}

}  // namespace

int main() {
    measure("60 MB of [], as a free-form value", [] {
        const std::string text = talvo::bench::emptyArrays(60u << 20);
        const auto value = talvo::decode<talvo::JSONValue>(text);
        return std::string("decoded");
    });
    measure("a record with 60 MB of [], as an unknown member", [] {
        const std::string text = R"({"id":"n1","text":"hello","junk":)" + talvo::bench::emptyArrays(60u << 20) + "}";
        return talvo::decode<Note>(text).id;
    });
    return 0;
}
