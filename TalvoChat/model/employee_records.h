/*
 * Models employees, their shifts, messages and runs, and the answers that carry them. Each struct
 * lists its JSON keys beside its member pointers in fields(), and envelopes nest the smaller
 * records by value, which is why those are declared first. EmployeeShift differs from the others
 * in having an identity computed from its contents instead of one read from JSON. The records hold
 * no links to each other, so shared data such as an employee's shifts is copied wherever it
 * appears.
 */
#pragma once
// Employee records of the service's answers: plain values, read by the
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

// A record of its own because the value is nested one level down, as in
// {"limits":{"maxEmployees":3}}.
struct EmployeeLimits {
    // Unset means that no limit was stored, which differs from a limit of 0; handle the two cases
    // apart.
    std::optional<std::int64_t> maxEmployees;

    static constexpr std::string_view recordName = "EmployeeLimits";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("maxEmployees", &EmployeeLimits::maxEmployees));
    }
};

// Has no id row in its table: the id is built from the three numbers on each call, so changing a
// member changes the identity too.
struct EmployeeShift {
    std::optional<std::int64_t> weekday;
    std::optional<std::int64_t> startMinute;
    std::optional<std::int64_t> endMinute;
    // weekday-startMinute-endMinute, an absent value written as 0.
    std::string id() const;
    // Never returns an empty optional, even when all three numbers are unset; the result is then
    // "0-0-0". Two shifts with equal numbers get the same identity, so it is not unique within a
    // list that repeats a shift.
    std::optional<std::string> rowIdentity() const { return id(); }

    static constexpr std::string_view recordName = "EmployeeShift";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("weekday", &EmployeeShift::weekday),
            field("startMinute", &EmployeeShift::startMinute),
            field("endMinute", &EmployeeShift::endMinute));
    }
};

// Used in the list answer, the single answer and the detail answer alike, so a row changed here
// changes all three.
struct Employee {
    // The id and name are plain strings, so a default-constructed employee has them empty, and the
    // type cannot tell that from a name that was sent empty.
    std::string id;
    std::string name;
    std::optional<std::string> role;
    std::optional<std::string> persona;
    // An unset list and an empty list are different values; code that only wants to loop can treat
    // both as having no traits.
    std::optional<std::vector<std::string>> traits;
    std::optional<std::string> modelId;
    std::optional<std::string> timezone;
    std::optional<std::string> status;
    // Unset and 0 are distinct here: replacing an unset limit with 0 would turn no stated limit
    // into a limit of nothing.
    std::optional<std::int64_t> dailyCreditLimit;
    // The brief time and the last brief day are strings, like the timestamps below, and this
    // record does not interpret them.
    std::optional<std::string> briefTime;
    std::optional<std::string> lastBriefOn;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    // EmployeeShift has to be a complete type here, so it must stay declared above this struct.
    std::optional<std::vector<EmployeeShift>> shifts;

    static constexpr std::string_view recordName = "Employee";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &Employee::id),
            field("name", &Employee::name),
            field("role", &Employee::role),
            field("persona", &Employee::persona),
            field("traits", &Employee::traits),
            field("modelId", &Employee::modelId),
            field("timezone", &Employee::timezone),
            field("status", &Employee::status),
            field("dailyCreditLimit", &Employee::dailyCreditLimit),
            field("briefTime", &Employee::briefTime),
            field("lastBriefOn", &Employee::lastBriefOn),
            field("createdAt", &Employee::createdAt),
            field("updatedAt", &Employee::updatedAt),
            field("shifts", &Employee::shifts));
    }
};

// The list and the limits are separately optional, so a caller can receive employees without
// limits and should check each one.
struct EmployeesEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<Employee>> employees;
    std::optional<EmployeeLimits> limits;

    static constexpr std::string_view recordName = "EmployeesEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &EmployeesEnvelope::ok),
            field("employees", &EmployeesEnvelope::employees),
            field("limits", &EmployeesEnvelope::limits));
    }
};

// Holds a whole Employee by value, so taking it out by copy also copies its traits and shifts;
// move it when the envelope is no longer needed.
struct EmployeeEnvelope {
    std::optional<bool> ok;
    std::optional<Employee> employee;

    static constexpr std::string_view recordName = "EmployeeEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &EmployeeEnvelope::ok),
            field("employee", &EmployeeEnvelope::employee));
    }
};

// Only the id is a plain string; role and content can be unset, so display code needs a fallback
// for both.
struct EmployeeMessage {
    std::string id;
    std::optional<std::string> role;
    std::optional<std::string> content;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "EmployeeMessage";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &EmployeeMessage::id),
            field("role", &EmployeeMessage::role),
            field("content", &EmployeeMessage::content),
            field("createdAt", &EmployeeMessage::createdAt));
    }
};

// The kind and status are free strings, not enums, so values unknown to the caller can be stored
// and comparisons need a default case.
struct EmployeeRun {
    std::string id;
    std::optional<std::string> kind;
    std::optional<std::string> status;
    std::optional<std::int64_t> credits;
    std::optional<std::string> summary;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "EmployeeRun";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &EmployeeRun::id),
            field("kind", &EmployeeRun::kind),
            field("status", &EmployeeRun::status),
            field("credits", &EmployeeRun::credits),
            field("summary", &EmployeeRun::summary),
            field("createdAt", &EmployeeRun::createdAt));
    }
};

// Collects one employee with its related lists, each of which can be unset on its own.
struct EmployeeDetailEnvelope {
    std::optional<bool> ok;
    std::optional<Employee> employee;
    // Employee has a shifts member too. The two lists are bound to different places in the JSON,
    // employee.shifts and the top-level shifts, and nothing here merges them or keeps them equal.
    std::optional<std::vector<EmployeeShift>> shifts;
    std::optional<std::vector<EmployeeMessage>> messages;
    std::optional<std::vector<EmployeeRun>> runs;
    // Kept as generic JSON, so its structure is for the caller to check.
    std::optional<JSONValue> presence;

    static constexpr std::string_view recordName = "EmployeeDetailEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &EmployeeDetailEnvelope::ok),
            field("employee", &EmployeeDetailEnvelope::employee),
            field("shifts", &EmployeeDetailEnvelope::shifts),
            field("messages", &EmployeeDetailEnvelope::messages),
            field("runs", &EmployeeDetailEnvelope::runs),
            field("presence", &EmployeeDetailEnvelope::presence));
    }
};

// The reply can be unset even when ok is true, since the members are independent; check it before
// using the text.
struct EmployeeChatResult {
    std::optional<bool> ok;
    std::optional<std::string> reply;
    std::optional<std::int64_t> credits;

    static constexpr std::string_view recordName = "EmployeeChatResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &EmployeeChatResult::ok),
            field("reply", &EmployeeChatResult::reply),
            field("credits", &EmployeeChatResult::credits));
    }
};

}  // namespace talvo
