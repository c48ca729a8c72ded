/*
 * Derives keys for studio options and questions, and turns free-form JSON into typed records. The
 * from() functions and pendingQuestion() share one helper, which reports a value that does not fit
 * as no value instead of an exception.
 */
#include "TalvoChat/model/studio_records.h"

#include "TalvoChat/model/decoder.h"

namespace talvo {

std::string StudioOption::key() const {
    if (id) return *id;
    if (label) return *label;
    if (value) return *value;
    return {};
}

std::string StudioAssistantQuestion::id() const {
    // An absent question counts as empty text. "Size?" with the option keys S and M gives
    // "Size?#S|M"; without options it gives "Size?#".
    std::string out = question.value_or(std::string());
    out += '#';
    if (options) {
        bool first = true;
        for (const auto& option : *options) {
            if (!first) out += '|';
            first = false;
            out += option.key();
        }
    }
    return out;
}

namespace {
// The task member is free-form; it is read as a record by encoding it again
// and decoding the result, so the record's ordinary rules decide.
template <class R>
std::optional<R> reread(const JSONValue& value) {
    auto encoded = toNlohmann(value);
    if (!encoded) return std::nullopt;
    // Only DecodeError becomes an empty result; any other exception still reaches the caller.
    try {
        return decodeValue<R>(std::move(*encoded));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<StudioTaskInfo> StudioTaskInfo::from(const std::optional<JSONValue>& task) {
    if (!task) return std::nullopt;
    return reread<StudioTaskInfo>(*task);
}

std::optional<DesignCard> DesignCard::from(const JSONValue& value) { return reread<DesignCard>(value); }

std::optional<StudioAssistantQuestion> StudioAssistantQuestion::from(const JSONValue& value) {
    return reread<StudioAssistantQuestion>(value);
}

std::optional<StudioAssistantQuestion> StudioThread::pendingQuestion() const {
    // The members are looked up only once the task is known to be an object.
    if (!task || !task->object()) return std::nullopt;
    const JSONValue* status = task->member("status");
    if (!status || !status->string() || *status->string() != "waiting_for_user") return std::nullopt;
    const JSONValue* question = task->member("question");
    if (!question) return std::nullopt;
    // Decodes the question alone, so an unreadable task_id elsewhere in the task does not hide it,
    // as it would through StudioTaskInfo::from.
    return reread<StudioAssistantQuestion>(*question);
}

}  // namespace talvo
