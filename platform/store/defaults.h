#pragma once
// The typed key-value store for settings and small state (the phone's user
// defaults). standard() is saved as JSON under configurationDirectory(); every
// write is saved at once, atomically. Safe to use from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvo::platform {

class Defaults {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Value = std::variant<std::string, bool, std::int64_t, double, Bytes>;

    // The process-wide store, loaded from "defaults.json" on first use.
    static Defaults& standard();
    // Tests swap what standard() returns; nullptr restores the file-backed one.
    static void setStandardForTesting(Defaults* defaults);
    static std::unique_ptr<Defaults> inMemory();
    // A store saved in the given file (the folder is created 0700).
    static std::unique_ptr<Defaults> fileBacked(std::filesystem::path file);

    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    std::optional<Value> object(const std::string& key) const;
    bool has(const std::string& key) const;
    // Text values; a number gives its text ("5", "1.5"), a bool "1" or "0"; bytes give none.
    std::optional<std::string> string(const std::string& key) const;
    // False when absent or not convertible (see convertibleBool).
    bool boolean(const std::string& key) const;
    // A stored bool; a number (non-zero is true); a text "true", "yes", "1",
    // "false", "no" or "0" in any letter case. Anything else gives none.
    std::optional<bool> convertibleBool(const std::string& key) const;
    // Numbers and numeric texts; doubles are truncated, bools give 0 or 1; else 0.
    std::int64_t integer(const std::string& key) const;
    double number(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    // Strict readings for keys that hold one kind of value: anything stored as another
    // kind gives none, so the caller falls back to the key's default.
    // Only a stored text.
    std::optional<std::string> storedText(const std::string& key) const;
    // A stored bool, or a number that is exactly 0 or 1.
    std::optional<bool> storedBool(const std::string& key) const;

    void set(const std::string& key, Value value);
    // Keeps a literal a text (never a bool).
    void set(const std::string& key, const char* text) { set(key, Value(std::string(text))); }
    void remove(const std::string& key);

private:
    explicit Defaults(std::optional<std::filesystem::path> file);
    void loadIfNeeded() const;  // with mutex_ held
    void save() const;          // with mutex_ held

    mutable std::mutex mutex_;
    mutable std::map<std::string, Value> values_;
    mutable bool loaded_ = false;
    std::optional<std::filesystem::path> file_;
};

}  // namespace talvo::platform
