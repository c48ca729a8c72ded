/*
 * Holds the studio's threads, messages, designs and assistant questions as values filled from JSON
 * through each record's field table. Most records use strict fields, where a value of the wrong
 * kind fails the record; StudioMessage uses lenient ones, so a damaged message still shows up. A
 * thread keeps its task as raw JSON, which StudioTaskInfo::from and pendingQuestion() read on
 * demand. Records shown as rows without a lasting id supply rowIdentity(), which row_key.h uses to
 * build list keys.
 */
#pragma once
// Studio records of the service's answers: plain values, read by the
// generic decoder (decoder.h) from the field table of each record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_fields.h"
#include "TalvoChat/model/uuid.h"

namespace talvo {

// The short form of a thread for lists. Only id is required. Equality covers all five fields, so a
// changed updatedAt alone makes two copies of one thread differ.
struct StudioThreadSummary {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> modelId;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    friend bool operator==(const StudioThreadSummary&, const StudioThreadSummary&) = default;

    static constexpr std::string_view recordName = "StudioThreadSummary";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &StudioThreadSummary::id),
            field("title", &StudioThreadSummary::title),
            field("modelId", &StudioThreadSummary::modelId),
            field("createdAt", &StudioThreadSummary::createdAt),
            field("updatedAt", &StudioThreadSummary::updatedAt));
    }
};

// A design as shown in a thread or an event. As id is required, an object without it gives no card
// from from(), while one holding nothing but an id is a valid card.
struct DesignCard {
    std::string id;
    std::optional<std::string> title;
    // Width and height are separately optional, so check both before working out a ratio; decoding
    // does not rule out 0 or negative numbers either.
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> pack;
    std::optional<std::int64_t> revision;
    std::optional<std::int64_t> credits;
    // A design member of an event read as a card; none when it does not read as one.
    static std::optional<DesignCard> from(const JSONValue& value);
    friend bool operator==(const DesignCard&, const DesignCard&) = default;

    static constexpr std::string_view recordName = "DesignCard";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &DesignCard::id),
            field("title", &DesignCard::title),
            field("width", &DesignCard::width),
            field("height", &DesignCard::height),
            field("pack", &DesignCard::pack),
            field("revision", &DesignCard::revision),
            field("credits", &DesignCard::credits));
    }
};

// One answer the user can pick. All three texts are optional, and key() decides which one stands
// for the option.
struct StudioOption {
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::optional<std::string> value;
    // `id`, else `label`, else `value`, else the empty text; presence counts,
    // so an empty `id` gives the empty key.
    std::string key() const;
    // Always holds a text, even when key() is empty. Such a row is keyed "=#0" rather than "-#0",
    // the form for rows without identity.
    std::optional<std::string> rowIdentity() const { return key(); }
    friend bool operator==(const StudioOption&, const StudioOption&) = default;

    static constexpr std::string_view recordName = "StudioOption";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &StudioOption::id),
            field("label", &StudioOption::label),
            field("value", &StudioOption::value));
    }
};

// A question put to the user, with its options. No member is required, so an empty object also
// reads as a question, and its id() is "#". Check that question has a value before showing it.
struct StudioAssistantQuestion {
    std::optional<std::string> question;
    std::optional<std::vector<StudioOption>> options;
    std::optional<bool> multiple;
    // The question text, "#", and the option keys joined by "|".
    std::string id() const;
    // The identity is built from the content because the record has no id of its own. Rewording
    // the question or reordering its options gives a new identity; changing multiple does not.
    std::optional<std::string> rowIdentity() const { return id(); }
    // A free-form value (a whole event) read as a question; none when it does not read as one.
    static std::optional<StudioAssistantQuestion> from(const JSONValue& value);
    friend bool operator==(const StudioAssistantQuestion&, const StudioAssistantQuestion&) = default;

    static constexpr std::string_view recordName = "StudioAssistantQuestion";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("question", &StudioAssistantQuestion::question),
            field("options", &StudioAssistantQuestion::options),
            field("multiple", &StudioAssistantQuestion::multiple));
    }
};

// Typed view of a thread's task. Its member names follow the snake_case keys of the answer, unlike
// the camelCase used in the other records.
struct StudioTaskInfo {
    std::optional<std::string> task_id;
    std::optional<std::string> status;
    std::optional<std::string> current_step;
    // A question of the wrong kind fails the whole task info, so from() then gives nothing, not
    // even the status.
    std::optional<StudioAssistantQuestion> question;
    // The task member of a thread read as task info: no value when the task
    // is missing or does not read as one.
    static std::optional<StudioTaskInfo> from(const std::optional<JSONValue>& task);
    friend bool operator==(const StudioTaskInfo&, const StudioTaskInfo&) = default;

    static constexpr std::string_view recordName = "StudioTaskInfo";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("task_id", &StudioTaskInfo::task_id),
            field("status", &StudioTaskInfo::status),
            field("current_step", &StudioTaskInfo::current_step),
            field("question", &StudioTaskInfo::question));
    }
};

// A full thread. Only id is required.
struct StudioThread {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> modelId;
    std::optional<JSONValue> team;
    // Stays raw, so a task of unexpected shape does not fail the thread. Typed reading happens
    // later through StudioTaskInfo::from or pendingQuestion(), on each call and without keeping
    // the result.
    std::optional<JSONValue> task;
    std::optional<JSONValue> project;
    // Strict, unlike the raw members above: a design present but lacking its id does not read as a
    // card.
    std::optional<DesignCard> design;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    // The question the task waits on: only while its "status" is exactly
    // "waiting_for_user" and its "question" reads as a question.
    std::optional<StudioAssistantQuestion> pendingQuestion() const;
    // Compares the raw JSON members too, so a change anywhere inside team, task or project makes
    // the threads differ.
    friend bool operator==(const StudioThread&, const StudioThread&) = default;

    static constexpr std::string_view recordName = "StudioThread";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &StudioThread::id),
            field("title", &StudioThread::title),
            field("modelId", &StudioThread::modelId),
            field("team", &StudioThread::team),
            field("task", &StudioThread::task),
            field("project", &StudioThread::project),
            field("design", &StudioThread::design),
            field("createdAt", &StudioThread::createdAt),
            field("updatedAt", &StudioThread::updatedAt));
    }
};

// Names who a message comes from; both texts may be absent, so an empty object is still a member.
struct StudioMember {
    std::optional<std::string> name;
    std::optional<std::string> role;
    friend bool operator==(const StudioMember&, const StudioMember&) = default;

    static constexpr std::string_view recordName = "StudioMember";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("name", &StudioMember::name),
            field("role", &StudioMember::role));
    }
};

// An image attached to a message. The url is required and doubles as the row identity, since there
// is no id field for row_key.h to fall back on. The name has no part in the identity, though
// operator== does compare it.
struct StudioImageRef {
    std::optional<std::string> name;
    std::string url;
    // Two references to the same address are the same image.
    std::optional<std::string> rowIdentity() const { return url; }
    friend bool operator==(const StudioImageRef&, const StudioImageRef&) = default;

    static constexpr std::string_view recordName = "StudioImageRef";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("name", &StudioImageRef::name),
            field("url", &StudioImageRef::url));
    }
};

// One message of a thread. Each field in its table is lenient, so a missing or unreadable part
// does not cost the whole message.
struct StudioMessage {
    std::string id;
    std::string role;
    std::string content;
    std::optional<std::vector<StudioImageRef>> images;
    std::optional<StudioMember> member;
    std::optional<std::string> createdAt;
    // The fallback for role: a message that arrives without a readable role counts as one of the
    // assistant's.
    static std::string defaultRole() { return "assistant"; }
    // True when `id` was made up at decode time (see AgentMessage).
    bool idGenerated = false;
    // A made-up id would be new after each reload and the row would lose its place, so such
    // messages have no identity. They are keyed by how many came before them instead: the first
    // two get "-#0" and "-#1".
    std::optional<std::string> rowIdentity() const {
        return idGenerated ? std::nullopt : std::optional<std::string>(id);
    }

    static constexpr std::string_view recordName = "StudioMessage";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // The id entry names both a fallback and a flag: when "id" is missing or unreadable,
        // newUUIDText supplies one and idGenerated becomes true. The flag is not a key of the
        // answer. Dropping it from this line would make rowIdentity() treat made-up ids as lasting
        // ones.
        return std::make_tuple(
            lenient("id", &StudioMessage::id, &newUUIDText, &StudioMessage::idGenerated),
            lenient("role", &StudioMessage::role, &StudioMessage::defaultRole),
            lenient("content", &StudioMessage::content),
            lenient("images", &StudioMessage::images),
            lenient("member", &StudioMessage::member),
            lenient("createdAt", &StudioMessage::createdAt));
    }
};

// Wraps the thread list. There is no ok member here, so an absent list is the only sign that the
// answer carried none.
struct ThreadsEnvelope {
    std::optional<std::vector<StudioThreadSummary>> threads;

    static constexpr std::string_view recordName = "ThreadsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("threads", &ThreadsEnvelope::threads));
    }
};

// A thread together with its messages. The two are read separately: messages may be present
// without a thread, and an absent list differs from an empty one.
struct StudioThreadEnvelope {
    std::optional<StudioThread> thread;
    std::optional<std::vector<StudioMessage>> messages;

    static constexpr std::string_view recordName = "StudioThreadEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("thread", &StudioThreadEnvelope::thread),
            field("messages", &StudioThreadEnvelope::messages));
    }
};

}  // namespace talvo
