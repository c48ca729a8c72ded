#pragma once
// One project's data as a real SQLite database: each collection a table, each document a
// row (its "id" and one column for each field of its data). The data routes read and change
// it, and the owner's SQL console runs statements on it. No statement reaches another file:
// attaching a database, loading an extension and the pragmas that change the engine are
// refused.
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace talvo::standin {

class ProjectDatabase {
public:
    // Opens the file anew (what an earlier run left there is removed), or a private
    // in-memory database when the path is empty.
    explicit ProjectDatabase(const std::string& path);
    ~ProjectDatabase();
    ProjectDatabase(const ProjectDatabase&) = delete;
    ProjectDatabase& operator=(const ProjectDatabase&) = delete;

    // A collection from documents {"id": ..., "data": {...}}, its columns in the order the
    // fields first appear.
    void seedCollection(const std::string& name, const nlohmann::json& documents);
    // The collections, in name order.
    std::vector<std::string> collections() const;
    bool hasCollection(const std::string& name) const;
    std::size_t count(const std::string& collection) const;
    // The documents {"id", "data"} in row order, at most `limit` of them.
    nlohmann::json documents(const std::string& collection, std::optional<std::size_t> limit) const;
    bool deleteDocument(const std::string& collection, const std::string& id);
    bool dropCollection(const std::string& collection);

    struct Answer {
        nlohmann::json columns = nlohmann::json::array();
        nlohmann::json rows = nlohmann::json::array();
        long long rowCount = 0;
        long long tookMs = 0;
        // Set when the statements did not run to their end: the engine's own message.
        std::optional<std::string> error;
        // Set when a statement would change data and writing was not allowed (nothing of it ran).
        bool refusedWrite = false;
    };
    // Runs the statements one after another; the answer is the last one's: its columns and
    // rows, or for a statement without rows how many rows it changed. Without `allowWrites`
    // a statement that would change the database is refused before it runs.
    Answer run(const std::string& sql, bool allowWrites);

    // How long one run may take before the engine is interrupted.
    static constexpr std::chrono::seconds runLimit{10};

private:
    sqlite3* db_ = nullptr;
};

}  // namespace talvo::standin
