#pragma once
// Reading a model answer's choices, as the chat, the project agent and the studio receive
// them: the first choice, and the text a stream chunk adds through its "delta".
#include "TalvoChat/model/json_value.h"

#include <string>
#include <string_view>

namespace talvo {

// The first of "choices" when they are a non-empty list of objects, else nothing.
const JSONValue::Object* firstChoice(const JSONValue::Object& answer);
// A text member of an object; a member of another type counts as missing.
const std::string* textMember(const JSONValue::Object& object, std::string_view key);
// The first choice's "delta" when it is an object.
const JSONValue::Object* streamDelta(const JSONValue::Object& chunk);
// The text a chunk adds: choices[0].delta.content, or another member of the delta.
const std::string* deltaText(const JSONValue::Object& chunk, std::string_view member = "content");

}  // namespace talvo
