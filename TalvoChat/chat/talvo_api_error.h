#pragma once
// The chat model client's error, with its user texts in English and Arabic.
#include "TalvoChat/foundation/language.h"

#include <exception>
#include <optional>
#include <string>

namespace talvo {

class TalvoAPIError : public std::exception {
public:
    enum class Kind { http, malformedResponse, transport, invalidBaseURL, missingAPIKey, tooLarge };

    // The service answered outside 200-299, or a streamed chunk carried an error (200).
    static TalvoAPIError http(int status, std::optional<std::string> detail = std::nullopt);
    // The answer was unusable; the text says how.
    static TalvoAPIError malformedResponse(std::string text);
    static TalvoAPIError transport(std::string text);
    // No usable endpoint address.
    static TalvoAPIError invalidBaseURL();
    // Neither an API key nor a linked device.
    static TalvoAPIError missingAPIKey();
    // The answer, or one line of its stream, passed a size cap.
    static TalvoAPIError tooLarge();

    Kind kind() const { return kind_; }
    // For `http`: the status and the detail found in the body.
    int status() const { return status_; }
    const std::optional<std::string>& detail() const { return detail_; }
    // For `malformedResponse` and `transport`: the payload.
    const std::string& text() const { return text_; }

    std::string englishText() const;
    std::string arabicText() const;
    std::string message(ResolvedLanguage language) const {
        return language == ResolvedLanguage::arabic ? arabicText() : englishText();
    }
    // The localised description a generic caller shows: the English text.
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const TalvoAPIError& a, const TalvoAPIError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.detail_ == b.detail_ && a.text_ == b.text_;
    }

private:
    TalvoAPIError(Kind kind, int status, std::optional<std::string> detail, std::string text);

    Kind kind_;
    int status_ = 0;
    std::optional<std::string> detail_;
    std::string text_;
    std::string description_;
};

}  // namespace talvo
