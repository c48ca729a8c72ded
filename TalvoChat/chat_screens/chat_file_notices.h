#pragma once
// The conversation file's notices, above the composer: a save that wrote nothing stays
// shown until a save writes (its button saves again), and a file that could not be read
// and was moved aside at start is named until the user dismisses the notice.
#include "platform/ui/view.h"

namespace talvo {

struct ChatFileNotices {
    ui::View body(ui::Context& c) const;
    bool operator==(const ChatFileNotices&) const = default;
};

}  // namespace talvo
