// A project's data in SQLite, and the console's statements run on it.
#include "tools/service-standin/project_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace talvo::standin {

using nlohmann::json;

namespace {

// The pragmas that only read what the schema is; every other one could change the engine
// (its journal, its temporary files) and is refused.
const std::set<std::string> readingPragmas = {"table_info", "table_xinfo", "table_list", "index_list",
                                              "index_info", "index_xinfo", "foreign_key_list"};

// What a statement may do: nothing outside this file.
int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
    // SQLite calls this while it compiles a statement, not while it runs one. A denial therefore
    // shows up as a failed prepare: the Statement constructor throws, and run() puts the message
    // in its answer.
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    case SQLITE_PRAGMA: return first && readingPragmas.count(first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return second && std::string(second) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
    default: return SQLITE_OK;
    }
}

// Table and column names cannot be bound as parameters, so they go into the SQL text as quoted
// identifiers, with each inner quote doubled: a"b becomes "a""b".
std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A prepared statement, finalized when it goes.
class Statement {
public:
    // Compiles only the first statement in sql. On failure SQLite leaves stmt_ null, so nothing
    // leaks although the destructor does not run after a throw. Errors while stepping do not
    // throw; the caller has to look at the step's result.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, which
    // bindValue needs because it passes temporaries that are gone before the step.
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A cell as JSON: numbers as numbers, text as text, a blob as its hexadecimal literal.
json cell(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_NULL: return nullptr;
    case SQLITE_BLOB: {
        // For an empty blob this pointer is null, but the length is 0, so the loop never reads it
        // and the result is x''. The bytes 01 AB give x'01AB'.
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        std::string hex = "x'";
        // Two hexadecimal digits and the terminating null that snprintf writes.
        char two[3];
        for (int i = 0, n = sqlite3_column_bytes(stmt, column); i < n; ++i) {
            std::snprintf(two, sizeof two, "%02X", bytes[i]);
            hex += two;
        }
        return hex + "'";
    }
    default:
        // The length comes from SQLite and not from a terminator, so text with a null byte inside
        // is kept whole.
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                           std::size_t(sqlite3_column_bytes(stmt, column)));
    }
}

// A field of a seeded document as a cell's value: objects and lists as their JSON text.
void bindValue(Statement& s, int index, const json& value) {
    // The integer test has to come before is_number, which is true for integers as well and would
    // store them as doubles. The mapping is one-way: true reads back through cell as 1, and a list
    // as its JSON text.
    if (value.is_null()) sqlite3_bind_null(s.get(), index);
    else if (value.is_boolean()) sqlite3_bind_int(s.get(), index, value.get<bool>() ? 1 : 0);
    else if (value.is_number_integer()) sqlite3_bind_int64(s.get(), index, value.get<sqlite3_int64>());
    else if (value.is_number()) sqlite3_bind_double(s.get(), index, value.get<double>());
    else if (value.is_string()) s.bind(index, value.get<std::string>());
    else s.bind(index, value.dump());
}

// The deadline of one run(), handed to pastRunLimit through SQLite's untyped context pointer.
struct RunClock {
    std::chrono::steady_clock::time_point end;
};

// Asked every few thousand steps: a non-zero answer interrupts the statement.
int pastRunLimit(void* clock) { return std::chrono::steady_clock::now() > static_cast<RunClock*>(clock)->end ? 1 : 0; }

}  // namespace

ProjectDatabase::ProjectDatabase(const std::string& path) {
    if (!path.empty()) {
        std::error_code ignored;
        // The side files go too: SQLite could take an old journal or write-ahead log for
        // unfinished work on the new file and replay it. A file that is not there is no error.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                      (path.empty() ? SQLITE_OPEN_MEMORY : 0);
    if (sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message, so the text is
        // copied before the handle is closed. The close has to happen here, since the destructor
        // does not run when the constructor throws.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open the project database: " + why);
    }
    // Nothing reaches another file: no database attached (VACUUM INTO attaches one too), no
    // extension loaded, no schema edited by hand.
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // From here on the authorizer judges every statement compiled on this connection, the class's
    // own as well as those given to run().
    sqlite3_set_authorizer(db_, authorize, nullptr);
}

// sqlite3_close refuses while a statement is still open, so every method must finalize its
// statements before it returns.
ProjectDatabase::~ProjectDatabase() { sqlite3_close(db_); }

void ProjectDatabase::seedCollection(const std::string& name, const json& documents) {
    // The first pass collects the union of all fields, since the table needs its columns before
    // any row. "id" is left out because it has a column of its own. Within one document the keys
    // come sorted, as nlohmann::json keeps them: {title, price} and then {tags, title} give the
    // columns id, price, title, tags.
    std::vector<std::string> fields;
    for (const json& doc : documents)
        if (doc.contains("data") && doc["data"].is_object())
            for (const auto& [key, value] : doc["data"].items())
                if (key != "id" && std::find(fields.begin(), fields.end(), key) == fields.end()) fields.push_back(key);
    std::string create = "CREATE TABLE " + quotedName(name) + " (id TEXT PRIMARY KEY";
    std::string insert = "INSERT INTO " + quotedName(name) + " VALUES (?";
    for (const std::string& field : fields) {
        // Without a declared type the column converts nothing, so a value keeps the type bindValue
        // gave it.
        create += ", " + quotedName(field);
        insert += ", ?";
    }
    Statement table(db_, create + ")");
    sqlite3_step(table.get());
    for (const json& doc : documents) {
        Statement row(db_, insert + ")");
        row.bind(1, doc.value("id", ""));
        const json data = doc.contains("data") && doc["data"].is_object() ? doc["data"] : json::object();
        // Parameter 1 is the id, so field i goes to parameter i + 2. A field this document lacks
        // is bound as NULL, which keeps the row as wide as the table.
        for (std::size_t i = 0; i < fields.size(); ++i)
            bindValue(row, int(i) + 2, data.contains(fields[i]) ? data[fields[i]] : json(nullptr));
        sqlite3_step(row.get());
    }
}

std::vector<std::string> ProjectDatabase::collections() const {
    // The underscore is escaped because LIKE takes a bare one for any character. Only SQLite's own
    // sqlite_ tables are hidden; a table named sqlite1 would still be listed.
    Statement s(db_, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                     "ORDER BY name");
    std::vector<std::string> names;
    while (sqlite3_step(s.get()) == SQLITE_ROW) names.push_back(cell(s.get(), 0).get<std::string>());
    return names;
}

bool ProjectDatabase::hasCollection(const std::string& name) const {
    // Read anew on each call, so tables that run() created or dropped are seen. The comparison is
    // exact, while SQLite itself ignores ASCII case in table names.
    const std::vector<std::string> all = collections();
    return std::find(all.begin(), all.end(), name) != all.end();
}

std::size_t ProjectDatabase::count(const std::string& collection) const {
    // A name without a table fails to compile, so this throws instead of counting 0.
    Statement s(db_, "SELECT COUNT(*) FROM " + quotedName(collection));
    return sqlite3_step(s.get()) == SQLITE_ROW ? std::size_t(sqlite3_column_int64(s.get(), 0)) : 0;
}

json ProjectDatabase::documents(const std::string& collection, std::optional<std::size_t> limit) const {
    Statement s(db_, "SELECT rowid, * FROM " + quotedName(collection) + " ORDER BY rowid");
    json docs = json::array();
    // The limit is tested before the step, so no row is read beyond it, and a limit of 0 gives an
    // empty list.
    while ((!limit || docs.size() < *limit) && sqlite3_step(s.get()) == SQLITE_ROW) {
        // The row number stands in as the id until an "id" column replaces it, so tables made in
        // the console without one still give documents that deleteDocument can find.
        json doc = {{"id", std::to_string(sqlite3_column_int64(s.get(), 0))}, {"data", json::object()}};
        for (int c = 1, n = sqlite3_column_count(s.get()); c < n; ++c) {
            const std::string name = sqlite3_column_name(s.get(), c);
            // The id is always a string in the answer: an integer 7 becomes "7".
            if (name == "id") doc["id"] = cell(s.get(), c).is_string() ? cell(s.get(), c) : json(cell(s.get(), c).dump());
            else doc["data"][name] = cell(s.get(), c);
        }
        docs.push_back(std::move(doc));
    }
    return docs;
}

bool ProjectDatabase::deleteDocument(const std::string& collection, const std::string& id) {
    // The order matters: the document's own id is tried first, the row number second. The id is
    // bound as text both times; SQLite turns "12" into a number when it compares it with rowid.
    for (const char* key : {"id", "rowid"}) {
        try {
            Statement s(db_, "DELETE FROM " + quotedName(collection) + " WHERE " + key + " = ?");
            s.bind(1, id);
            if (sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) > 0) return true;
        } catch (const std::runtime_error&) {
            // A collection without an "id" column: its documents go by their row number.
        }
    }
    return false;
}

bool ProjectDatabase::dropCollection(const std::string& collection) {
    // An unknown table throws here; false means that the drop itself failed.
    Statement s(db_, "DROP TABLE " + quotedName(collection));
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

ProjectDatabase::Answer ProjectDatabase::run(const std::string& sql, bool allowWrites) {
    Answer answer;
    const auto start = std::chrono::steady_clock::now();
    // The deadline covers the whole run, not each statement. SQLite keeps a pointer to this local,
    // so the handler has to be removed before the function returns; that is why the loop leaves by
    // break and not by return.
    RunClock clock{start + runLimit};
    sqlite3_progress_handler(db_, 10000, pastRunLimit, &clock);
    const char* next = sql.c_str();
    const char* end = next + sql.size();
    while (next < end && !answer.error && !answer.refusedWrite) {
        sqlite3_stmt* stmt = nullptr;
        // Moves next past the statement just compiled, so the following round starts at the one
        // after it. Compiling one at a time lets a statement use a table that an earlier one
        // created.
        if (sqlite3_prepare_v2(db_, next, int(end - next), &stmt, &next) != SQLITE_OK) {
            answer.error = sqlite3_errmsg(db_);
            break;
        }
        if (!stmt) continue;  // only spaces or a comment were left
        // Checked between compiling and the first step, so the refused statement has had no
        // effect.
        if (!allowWrites && !sqlite3_stmt_readonly(stmt)) {
            answer.refusedWrite = true;
            sqlite3_finalize(stmt);
            break;
        }
        json columns = json::array(), rows = json::array();
        const int width = sqlite3_column_count(stmt);
        for (int c = 0; c < width; ++c) columns.push_back(sqlite3_column_name(stmt, c));
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            json row = json::array();
            for (int c = 0; c < width; ++c) row.push_back(cell(stmt, c));
            rows.push_back(std::move(row));
        }
        // Rows read before a failure stay in the answer beside the error.
        if (step != SQLITE_DONE)
            answer.error = sqlite3_errcode(db_) == SQLITE_INTERRUPT
                               ? "The statement ran longer than " + std::to_string(runLimit.count()) + " seconds and was stopped."
                               : std::string(sqlite3_errmsg(db_));
        answer.rowCount = width > 0 ? static_cast<long long>(rows.size()) : sqlite3_changes64(db_);
        // Each statement overwrites the one before: "SELECT 1; SELECT 2" leaves the single row
        // [2].
        answer.columns = std::move(columns);
        answer.rows = std::move(rows);
        sqlite3_finalize(stmt);
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    answer.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return answer;
}

}  // namespace talvo::standin
