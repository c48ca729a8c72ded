/*
 * Walks a parsed model answer down to the text it adds, one level per function: choices, first
 * choice, delta, text member. Each step gives nullptr when its level is missing or of another
 * kind, and the next one passes that on. Results point to existing values, so the answer must
 * outlive them.
 */
#include "TalvoChat/model/stream_delta.h"

#include <algorithm>

namespace talvo {

const JSONValue::Object* firstChoice(const JSONValue::Object& answer) {
    const auto choices = answer.find("choices");
    if (choices == answer.end()) return nullptr;
    const JSONValue::Array* list = choices->second.array();
    if (!list || list->empty()) return nullptr;
    // One entry that is not an object rejects the whole list: [{}, 3] gives nullptr although its
    // first entry would do.
    if (!std::all_of(list->begin(), list->end(), [](const JSONValue& c) { return c.object() != nullptr; })) return nullptr;
    return list->front().object();
}

const std::string* textMember(const JSONValue::Object& object, std::string_view key) {
    const auto at = object.find(key);
    return at == object.end() ? nullptr : at->second.string();
}

const JSONValue::Object* streamDelta(const JSONValue::Object& chunk) {
    const JSONValue::Object* choice = firstChoice(chunk);
    if (!choice) return nullptr;
    const auto delta = choice->find("delta");
    return delta == choice->end() ? nullptr : delta->second.object();
}

const std::string* deltaText(const JSONValue::Object& chunk, std::string_view member) {
    const JSONValue::Object* delta = streamDelta(chunk);
    return delta ? textMember(*delta, member) : nullptr;
}

}  // namespace talvo
