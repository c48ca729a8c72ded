/*
 * Maps the answers about a project's stored data onto structs: a summary with collections, usage
 * and limits, a list of documents, and an SQL result. The small records come first because
 * DataSummaryEnvelope and DocumentsEnvelope hold them by value or in vectors. Content with no
 * fixed shape, such as document bodies and SQL cells, stays as JSONValue, while the parts around
 * it are typed.
 */
#pragma once
// Project data records of the service's answers: plain values, read by the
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

namespace talvo {

struct DataCollection {
    std::string collection;
    std::optional<std::int64_t> count;
    std::optional<std::string> read;
    std::optional<std::string> write;
    // Returns a copy of the collection name, since this record has no id. The optional is always
    // set, even for an empty name: "notes" gives "notes" and "" gives "", not nullopt. It is not
    // in fields(), so it plays no part in decoding.
    std::optional<std::string> rowIdentity() const { return collection; }

    static constexpr std::string_view recordName = "DataCollection";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("collection", &DataCollection::collection),
            field("count", &DataCollection::count),
            field("read", &DataCollection::read),
            field("write", &DataCollection::write));
    }
};

struct DataUsage {
    std::optional<std::int64_t> documents;
    std::optional<std::int64_t> bytes;

    static constexpr std::string_view recordName = "DataUsage";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("documents", &DataUsage::documents),
            field("bytes", &DataUsage::bytes));
    }
};

// Shares the keys documents and bytes with DataUsage, so the two can be compared member by member.
// An unset limit is not zero: check it before comparing, or a missing value may be taken for a
// quota of nothing.
struct DataLimits {
    std::optional<std::int64_t> documents;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> documentBytes;
    std::optional<std::int64_t> users;
    std::optional<std::int64_t> collections;
    std::optional<std::int64_t> requestsPerMinute;
    std::optional<std::int64_t> connections;

    static constexpr std::string_view recordName = "DataLimits";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("documents", &DataLimits::documents),
            field("bytes", &DataLimits::bytes),
            field("documentBytes", &DataLimits::documentBytes),
            field("users", &DataLimits::users),
            field("collections", &DataLimits::collections),
            field("requestsPerMinute", &DataLimits::requestsPerMinute),
            field("connections", &DataLimits::connections));
    }
};

struct DataConfig {
    std::optional<std::string> url;
    std::optional<std::string> auth;
    std::optional<std::string> events;
    std::optional<std::string> token;

    static constexpr std::string_view recordName = "DataConfig";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("url", &DataConfig::url),
            field("auth", &DataConfig::auth),
            field("events", &DataConfig::events),
            field("token", &DataConfig::token));
    }
};

struct DataSummaryEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<DataCollection>> collections;
    std::optional<DataUsage> usage;
    // Left as a free-form tree, unlike its typed neighbours, so its kind has to be checked before
    // use.
    std::optional<JSONValue> database;
    std::optional<std::string> plan;
    std::optional<std::string> planName;
    std::optional<DataLimits> limits;
    std::optional<DataConfig> config;

    static constexpr std::string_view recordName = "DataSummaryEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DataSummaryEnvelope::ok),
            field("collections", &DataSummaryEnvelope::collections),
            field("usage", &DataSummaryEnvelope::usage),
            field("database", &DataSummaryEnvelope::database),
            field("plan", &DataSummaryEnvelope::plan),
            field("planName", &DataSummaryEnvelope::planName),
            field("limits", &DataSummaryEnvelope::limits),
            field("config", &DataSummaryEnvelope::config));
    }
};

struct DataDocument {
    std::string id;
    // JSONValue numbers are doubles, so whole numbers above 2^53 may be rounded: 9007199254740993
    // is held as 9007199254740992. Large identifiers inside a document survive exactly only as
    // text.
    std::optional<JSONValue> data;
    std::optional<std::string> visibility;
    std::optional<std::string> ownerId;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "DataDocument";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &DataDocument::id),
            field("data", &DataDocument::data),
            field("visibility", &DataDocument::visibility),
            field("ownerId", &DataDocument::ownerId),
            field("createdAt", &DataDocument::createdAt));
    }
};

struct DocumentsEnvelope {
    std::optional<bool> ok;
    // Here data is the list of documents, while in DataDocument the same key is one document's
    // content; a path such as DocumentsEnvelope.data[0].data passes through both.
    std::optional<std::vector<DataDocument>> data;

    static constexpr std::string_view recordName = "DocumentsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DocumentsEnvelope::ok),
            field("data", &DocumentsEnvelope::data));
    }
};

struct SqlEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<std::string>> columns;
    // The outer vector holds rows and the inner one cells, so rows[1][0] is the first cell of the
    // second row. Cells of one column may differ in kind. Row lengths are not matched against
    // columns here, so check the index before pairing a cell with its name.
    std::optional<std::vector<std::vector<JSONValue>>> rows;
    // Read from the answer, not computed from rows, so use rows->size() as the loop bound once
    // rows is known to be set.
    std::optional<std::int64_t> rowCount;
    std::optional<std::int64_t> tookMs;

    static constexpr std::string_view recordName = "SqlEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &SqlEnvelope::ok),
            field("columns", &SqlEnvelope::columns),
            field("rows", &SqlEnvelope::rows),
            field("rowCount", &SqlEnvelope::rowCount),
            field("tookMs", &SqlEnvelope::tookMs));
    }
};

}  // namespace talvo
