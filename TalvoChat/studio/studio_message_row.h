#pragma once
// One message of the studio conversation: the user's bubble on the trailing side with its
// pictures above it, or the assistant's column with its name line, the reply (arriving,
// finished or failed), the work log and the copy and share actions.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

namespace platform {
template <class T>
class Task;
}

struct StudioMessageRow {
    StudioChatMessage message;
    bool isLast = false;

    struct State {
        platform::Field<bool> copied{false};
        platform::Field<bool> workLogOpen{false};
        // One reset per copy; the first to finish clears the confirmation.
        std::vector<std::shared_ptr<platform::Task<void>>> resets;
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const StudioMessageRow&) const = default;

    // Only "user" exactly is the user's own message.
    static bool isUserMessage(const StudioChatMessage& message) { return message.role == "user"; }
    // The work log's last non-empty line while a reply streams (not trimmed); empty for none.
    static std::string progressLine(const std::string& reasoning);
    // The member's name, else the studio's.
    static std::string authorName(const StudioChatMessage& message, ResolvedLanguage lang);
    // Retry is offered on the last message only, while nothing is sent or followed.
    static bool offersRetry(bool isLast, bool isSending, bool isFollowingRun) { return isLast && !isSending && !isFollowingRun; }
    // Puts the content on the pasteboard and shows the confirmation for 1.4 seconds.
    static void copy(const std::string& text, State& s);
    static constexpr double copiedSeconds = 1.4;

private:
    ui::View userMessage() const;
    ui::View pictureStrip() const;
    ui::View assistantMessage(ui::Context& c, ResolvedLanguage lang, State& s) const;
    ui::View nameLine(ResolvedLanguage lang) const;
    ui::View reply(ui::Context& c, ResolvedLanguage lang) const;
    ui::View workLog(ResolvedLanguage lang, State& s) const;
    ui::View actions(ResolvedLanguage lang, State& s) const;
};

}  // namespace talvo
