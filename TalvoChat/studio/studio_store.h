#pragma once
// StudioStore: the studio's state holder. So far it holds what the chat hands over
// when it cannot chat itself: the composer's text and the images waiting to be sent.
#include "TalvoChat/model/studio_records.h"
#include "platform/async/observation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo {

class AccountStore;

class StudioStore : public platform::Observable {
public:
    StudioStore(AccountStore& account, std::string selectedModelID);

    AccountStore& account;

    platform::Field<std::string> draft;                        // the composer's text
    platform::Field<std::string> selectedModelID;
    platform::Field<std::vector<StudioImageRef>> attachments;  // at most three
    platform::Field<std::optional<std::string>> error;         // the last failure or refusal

    static constexpr std::size_t maxAttachments = 3;
    static constexpr std::size_t maxJPEGBytes = 2'999'999;

    // Re-encodes the image (longest side 1400, JPEG quality 0.72) and appends it as a
    // data URL; a fourth image or one still too large is refused in `error`, data
    // that is no image is ignored.
    void addAttachment(const std::vector<std::uint8_t>& data, const std::string& name);
};

}  // namespace talvo
