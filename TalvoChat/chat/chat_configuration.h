#pragma once
// The per-request configuration of the chat client. The settings build a fresh one
// for every model request and model-list refresh; the chat store hands it on.
#include <cstdint>
#include <string>

#include "TalvoChat/foundation/language.h"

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

    bool operator==(const ChatConfiguration&) const = default;
};

}  // namespace talvo
