#pragma once
// The per-request configuration of the chat client. The settings build a fresh one
// for every model request and model-list refresh; the chat store hands it on.
#include <cstdint>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"

namespace talvo {

struct ChatConfiguration {
    std::string apiKey;              // normalised manual API key; may be empty
    bool deviceLinked = false;
    std::string baseURL;             // API base URL of the chat/model service
    std::string modelID;
    std::string customInstructions;  // may be empty
    bool thinkHarder = false;
    ReplyLanguage replyLanguage = ReplyLanguage::auto_;
    double temperature = 0;
    std::int64_t maxContextMessages = 0;
    std::int64_t maxContextCharacters = 0;

    // A request may be made: an API key that is not only white space, or else a
    // linked device. The model client refuses both requests while it is false.
    bool isReady() const { return !trimmed(apiKey).empty() || deviceLinked; }

    bool operator==(const ChatConfiguration&) const = default;
};

}  // namespace talvo
