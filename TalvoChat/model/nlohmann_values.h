#pragma once
// Free-form values to and from nlohmann's tree, without the decoders (decoder.h).
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TalvoChat/model/json_value.h"

namespace talvo {

// Free-form values to and from nlohmann. fromNlohmann throws DecodeError for
// nesting deeper than maxJSONDepth; toNlohmann gives no value when a number
// is not finite (JSON cannot hold it).
JSONValue fromNlohmann(const nlohmann::json& value);
std::optional<nlohmann::json> toNlohmann(const JSONValue& value);

// Parses a body into nlohmann's tree, refusing nesting deeper than maxJSONDepth
// before nlohmann sees it. Throws DecodeError naming `record`.
nlohmann::json parseAnswer(std::string_view text, std::string_view record);

}  // namespace talvo
