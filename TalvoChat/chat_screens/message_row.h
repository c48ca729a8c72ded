#pragma once
// One turn of the transcript: the user's bubble with its thumbnails, or the
// assistant's markdown reply with its actions, or the error card of a failed reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {
namespace platform {
template <class T>
class Task;
}

// The time of day of a message in the device's locale and time zone, short style.
std::string messageTimeText(const Date& date);
// Whether the bytes decode as an image.
bool decodesAsImage(const std::vector<std::uint8_t>& data);

// The failed reply's card with its retry button (disabled while a reply streams).
struct ErrorMessageCard {
    std::string message;
    std::function<void()> retry;
    ui::View body(ui::Context& c) const;
};

struct MessageRow {
    ChatMessage message;
    bool isStreaming = false;

    struct State {
        platform::Field<bool> copied{false};
        platform::Field<std::optional<ImageAttachment>> previewImage;
        platform::Field<bool> sharing{false};
        // One reset per copy; the first to finish clears the confirmation.
        std::vector<std::shared_ptr<platform::Task<void>>> resets;
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const MessageRow&) const = default;

    // Puts the text on the pasteboard and shows the confirmation for 1.5 seconds.
    static void copy(const std::string& text, bool haptics, State& s);
    static constexpr double copiedSeconds = 1.5;
};

}  // namespace talvo
