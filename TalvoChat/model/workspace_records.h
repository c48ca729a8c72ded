/*
 * Pairs every record's members with their JSON keys: fields() returns a tuple of key and member
 * pointer, and that table, not the order of the declarations, ties a key to a member. Small
 * records nest in larger ones, and the envelopes sit outermost, such as WorkspaceEnvelope holding
 * a WorkspaceChat that holds AgentMessage values. Most members are optional, so a value that was
 * not sent stays distinct from zero, false or empty text. The plain strings are ids and paths,
 * plus the role and content of AgentMessage, which has defaults for them.
 */
#pragma once
// Workspace and job records of the service's answers: plain values, read by the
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
#include "TalvoChat/model/project_records.h"

namespace talvo {

struct WorkspaceProject {
    std::optional<std::string> id;
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::string> projectType;
    std::optional<std::string> workspaceStatus;
    std::optional<std::string> status;
    std::optional<std::string> visibility;
    std::optional<std::string> chatThreadId;

    static constexpr std::string_view recordName = "WorkspaceProject";
    // A template with a defaulted parameter, so the tuple's deduced type is worked out only where
    // a caller uses fields(), while calls need no explicit argument. The other records follow the
    // same pattern.
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // Each entry carries the member's type through its pointer, so changing a member's type
        // needs no change here, but a renamed JSON key does. A member without an entry has no key
        // in this table.
        return std::make_tuple(
            field("id", &WorkspaceProject::id),
            field("slug", &WorkspaceProject::slug),
            field("title", &WorkspaceProject::title),
            field("projectType", &WorkspaceProject::projectType),
            field("workspaceStatus", &WorkspaceProject::workspaceStatus),
            field("status", &WorkspaceProject::status),
            field("visibility", &WorkspaceProject::visibility),
            field("chatThreadId", &WorkspaceProject::chatThreadId));
    }
};

// Absent and 0 mean different things here: no value says the count was not given, 0 that it was
// counted as nothing.
struct WorkspaceStats {
    std::optional<std::int64_t> files;
    // 64 bits wide because a workspace may pass the 32-bit limit: 3,000,000,000 bytes is above
    // 2,147,483,647.
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> changed;

    static constexpr std::string_view recordName = "WorkspaceStats";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("files", &WorkspaceStats::files),
            field("bytes", &WorkspaceStats::bytes),
            field("changed", &WorkspaceStats::changed));
    }
};

// One entry of a file listing, without the file's text; WorkspaceFile is the record that carries
// content.
struct WorkspaceFileNode {
    std::string path;
    std::optional<std::int64_t> size;
    std::optional<bool> binary;
    std::optional<bool> changed;
    // Always holds a value, even for an empty path. The optional return type matches
    // AgentMessage::rowIdentity, which can return nothing.
    std::optional<std::string> rowIdentity() const { return path; }

    static constexpr std::string_view recordName = "WorkspaceFileNode";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("path", &WorkspaceFileNode::path),
            field("size", &WorkspaceFileNode::size),
            field("binary", &WorkspaceFileNode::binary),
            field("changed", &WorkspaceFileNode::changed));
    }
};

struct AgentMessage {
    std::string id;
    std::string role;
    std::string content;
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> createdAt;
    // The service's fields are read leniently: a missing, null or unreadable
    // "id" becomes a fresh UUID text, "role" becomes "assistant", "content"
    // the empty text; "images" and "createdAt" are then absent.
    AgentMessage() = default;
    // Takes its strings by value and moves them in. idGenerated keeps its false initialiser, so a
    // message built this way uses the given id as its row identity; the caller has to supply one
    // that is distinct in its list.
    AgentMessage(std::string id, std::string role, std::string content,
                 std::optional<std::vector<std::string>> images = std::nullopt,
                 std::optional<std::string> createdAt = std::nullopt)
        : id(std::move(id)), role(std::move(role)), content(std::move(content)),
          images(std::move(images)), createdAt(std::move(createdAt)) {}
    // A function rather than a constant because the field table takes a callable that makes the
    // default, in the same form as newUUIDText.
    static std::string defaultRole() { return "assistant"; }
    // True when `id` was made up at decode time; such a message has no
    // identity that survives reloading, so its row key leaves `id` out.
    bool idGenerated = false;
    // Decoding the same answer twice makes two different UUID texts for a message without an id,
    // so returning such an id would make an unchanged row look new.
    std::optional<std::string> rowIdentity() const {
        return idGenerated ? std::nullopt : std::optional<std::string>(id);
    }

    static constexpr std::string_view recordName = "AgentMessage";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // The "id" entry names two members: the text itself and the flag that records a made-up
        // id. idGenerated therefore has no JSON key of its own. The "role" entry passes a default
        // maker too, while the last three pass none.
        return std::make_tuple(
            lenient("id", &AgentMessage::id, &newUUIDText, &AgentMessage::idGenerated),
            lenient("role", &AgentMessage::role, &AgentMessage::defaultRole),
            lenient("content", &AgentMessage::content),
            lenient("images", &AgentMessage::images),
            lenient("createdAt", &AgentMessage::createdAt));
    }
};

// A model the agent can use. ProjectAgentTab also builds these itself from the model catalog, with
// the Arabic name in `name` and the English one in `latin`; `id` is what gets stored as the
// selection.
struct WorkspaceModel {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> latin;

    static constexpr std::string_view recordName = "WorkspaceModel";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &WorkspaceModel::id),
            field("name", &WorkspaceModel::name),
            field("latin", &WorkspaceModel::latin));
    }
};

struct WorkspaceJob {
    std::string id;
    std::optional<std::string> kind;
    std::optional<std::string> status;
    std::optional<std::string> command;
    // Kept optional so that a job without an exit code is not mistaken for one that ended with 0.
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> error;
    std::optional<std::string> output;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;

    static constexpr std::string_view recordName = "WorkspaceJob";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &WorkspaceJob::id),
            field("kind", &WorkspaceJob::kind),
            field("status", &WorkspaceJob::status),
            field("command", &WorkspaceJob::command),
            field("exitCode", &WorkspaceJob::exitCode),
            field("error", &WorkspaceJob::error),
            field("output", &WorkspaceJob::output),
            field("createdAt", &WorkspaceJob::createdAt),
            field("updatedAt", &WorkspaceJob::updatedAt));
    }
};

struct WorkspaceChat {
    std::optional<std::string> threadId;
    std::optional<std::vector<AgentMessage>> messages;
    // Held as raw JSON, so its shape is not fixed by a field table; code that reads it must check
    // the kind of value itself.
    std::optional<JSONValue> task;

    static constexpr std::string_view recordName = "WorkspaceChat";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("threadId", &WorkspaceChat::threadId),
            field("messages", &WorkspaceChat::messages),
            field("task", &WorkspaceChat::task));
    }
};

// The widest answer, with a separate optional for each part. A reader has to test the part it
// needs, since `ok` being present says nothing about the others, and a present list may still be
// empty.
struct WorkspaceEnvelope {
    std::optional<bool> ok;
    std::optional<WorkspaceProject> project;
    std::optional<WorkspaceStats> stats;
    std::optional<std::vector<WorkspaceFileNode>> files;
    std::optional<std::vector<ProjectVersion>> versions;
    // Runs, builds and settings stay raw JSON values, unlike jobs and versions, which have records
    // of their own.
    std::optional<std::vector<JSONValue>> runs;
    std::optional<std::vector<WorkspaceJob>> jobs;
    std::optional<std::vector<JSONValue>> builds;
    std::optional<JSONValue> settings;
    std::optional<WorkspaceChat> chat;
    // Absent and empty have the same effect in ProjectAgentTab::modelOptions: both make it fall
    // back to the model catalog.
    std::optional<std::vector<WorkspaceModel>> models;

    static constexpr std::string_view recordName = "WorkspaceEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &WorkspaceEnvelope::ok),
            field("project", &WorkspaceEnvelope::project),
            field("stats", &WorkspaceEnvelope::stats),
            field("files", &WorkspaceEnvelope::files),
            field("versions", &WorkspaceEnvelope::versions),
            field("runs", &WorkspaceEnvelope::runs),
            field("jobs", &WorkspaceEnvelope::jobs),
            field("builds", &WorkspaceEnvelope::builds),
            field("settings", &WorkspaceEnvelope::settings),
            field("chat", &WorkspaceEnvelope::chat),
            field("models", &WorkspaceEnvelope::models));
    }
};

// A list of jobs under the key "jobs"; JobEnvelope differs by holding a single job under "job".
struct JobsEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<WorkspaceJob>> jobs;

    static constexpr std::string_view recordName = "JobsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &JobsEnvelope::ok),
            field("jobs", &JobsEnvelope::jobs));
    }
};

struct JobEnvelope {
    std::optional<bool> ok;
    std::optional<WorkspaceJob> job;

    static constexpr std::string_view recordName = "JobEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &JobEnvelope::ok),
            field("job", &JobEnvelope::job));
    }
};

// A single file with its text. Both texts are optional, so an empty file, whose content is present
// but has length 0, can be told from one whose content was not given.
struct WorkspaceFile {
    std::string path;
    std::optional<std::string> content;
    std::optional<std::string> baseContent;
    std::optional<bool> binary;
    std::optional<std::int64_t> size;

    static constexpr std::string_view recordName = "WorkspaceFile";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("path", &WorkspaceFile::path),
            field("content", &WorkspaceFile::content),
            field("baseContent", &WorkspaceFile::baseContent),
            field("binary", &WorkspaceFile::binary),
            field("size", &WorkspaceFile::size));
    }
};

// Two levels can be missing: `file` itself, and then `content` inside it, so both need a test
// before the text is used.
struct WorkspaceFileEnvelope {
    std::optional<bool> ok;
    std::optional<WorkspaceFile> file;

    static constexpr std::string_view recordName = "WorkspaceFileEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &WorkspaceFileEnvelope::ok),
            field("file", &WorkspaceFileEnvelope::file));
    }
};

}  // namespace talvo
