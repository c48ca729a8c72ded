#pragma once
// A parsed pairing link: "talvo://pair?url=...&token=..." or "talvo://computer?code=...".
#include <optional>
#include <string>
#include <string_view>

#include "TalvoChat/computer/computer_records.h"

namespace talvo {

struct ComputerPairingPayload {
    ComputerConnectionMode mode = ComputerConnectionMode::local;
    std::string baseURL;
    std::string token;
    std::string cloudCode;
    bool operator==(const ComputerPairingPayload&) const = default;

    // A URL handed to the app; nothing when it is not a pairing link.
    static std::optional<ComputerPairingPayload> fromURL(std::string_view url);
    // QR-code or pasted text.
    static std::optional<ComputerPairingPayload> fromString(std::string_view text);
    static ComputerPairingPayload cloud(std::string_view code);
};

}  // namespace talvo
