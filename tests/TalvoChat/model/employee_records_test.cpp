/*
 * Checks the employee records and the identity of their shifts. Two table-driven tests share
 * employeeCases(): one decodes the "employee" fixture, the other damages it one place at a time
 * and compares the reported path. A shift carries no id of its own in these bodies, so a separate
 * test covers the id computed from its fields and how rowKeys tells equal shifts apart.
 */
#include "TalvoChat/model/employee_records.h"

#include "TalvoChat/model/row_key.h"
#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

const std::vector<test::RecordCase>& employeeCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<EmployeesEnvelope>(),  test::recordCase<EmployeeLimits>(),
        test::recordCase<Employee>(),           test::recordCase<EmployeeShift>(),
        test::recordCase<EmployeeEnvelope>(),   test::recordCase<EmployeeDetailEnvelope>(),
        test::recordCase<EmployeeMessage>(),    test::recordCase<EmployeeRun>(),
        test::recordCase<EmployeeChatResult>(),
    };
    return cases;
}

TEST(EmployeeRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("employee", employeeCases()); }

TEST(EmployeeRecords, BrokenAnswersFailAtTheBadKey) {
    // Paths here run through two lists, so both positions must survive:
    // "/employees/0/shifts/1/startMinute" is expected as employees[0].shifts[1].startMinute. The
    // last row replaces a whole shift with a list, and the error then stops at the element,
    // shifts[1].
    test::expectBroken("employee", employeeCases(),
                       {
                           {"EmployeesEnvelope", "/employees/1/name", std::nullopt, "EmployeesEnvelope.employees[1].name"},
                           {"EmployeesEnvelope", "/employees/0/id", set("null"), "EmployeesEnvelope.employees[0].id"},
                           {"EmployeesEnvelope", "/employees/0/shifts/1/startMinute", set("\"540\""),
                            "EmployeesEnvelope.employees[0].shifts[1].startMinute"},
                           {"EmployeesEnvelope", "/employees/0/shifts/0/endMinute", set("1020.5"),
                            "EmployeesEnvelope.employees[0].shifts[0].endMinute"},
                           {"EmployeesEnvelope", "/employees/0/traits", set("\"calm\""), "EmployeesEnvelope.employees[0].traits"},
                           {"EmployeesEnvelope", "/limits/maxEmployees", set("\"5\""), "EmployeesEnvelope.limits.maxEmployees"},
                           {"EmployeeDetailEnvelope", "/messages/1/id", std::nullopt, "EmployeeDetailEnvelope.messages[1].id"},
                           {"EmployeeDetailEnvelope", "/runs/0/id", std::nullopt, "EmployeeDetailEnvelope.runs[0].id"},
                           {"EmployeeDetailEnvelope", "/shifts/1", set("[]"), "EmployeeDetailEnvelope.shifts[1]"},
                       });
}

TEST(EmployeeRecords, ShiftIdentity) {
    // The id joins weekday, startMinute and endMinute with dashes, so 1, 540 and 1020 give
    // "1-540-1020".
    const auto id = [](const char* json) { return decode<EmployeeShift>(json).id(); };
    EXPECT_EQ(id(R"({"weekday": 1, "startMinute": 540, "endMinute": 1020})"), "1-540-1020");
    EXPECT_EQ(id("{}"), "0-0-0");
    // Missing fields count as 0 in the id, which makes an explicit weekday 0 indistinguishable
    // from none.
    EXPECT_EQ(id(R"({"weekday": 0})"), id("{}"));
    EXPECT_EQ(id(R"({"weekday": 2, "startMinute": 0, "endMinute": 60})"), "2-0-60");
    // The separator and the minus sign are the same character, so a start of -30 shows as a double
    // dash. The id is for comparing, not for splitting back into numbers.
    EXPECT_EQ(id(R"({"weekday": 2, "startMinute": -30, "endMinute": 60})"), "2--30-60");

    const auto shifts = decodeArray<EmployeeShift>("[{}, {}, {\"weekday\": 1}]");
    EXPECT_EQ(shifts[0].id(), shifts[1].id());
    // Ids can repeat within a list, so each key adds how many equal ids came before it. The two
    // empty shifts become {"0-0-0", 0} and {"0-0-0", 1}, and the count starts again at 0 for
    // "1-0-0".
    const auto keys = rowKeys(shifts);
    EXPECT_EQ(keys[0], (RowKey{"0-0-0", 0}));
    EXPECT_EQ(keys[1], (RowKey{"0-0-0", 1}));
    EXPECT_EQ(keys[2], (RowKey{"1-0-0", 0}));
}

TEST(EmployeeRecords, DecodedValues) {
    EXPECT_FALSE(decode<EmployeesEnvelope>(R"({"employees": []})").limits.has_value());
    // With just the two keys given, the optional fields stay empty, including the lists: absent
    // traits are not the same as an empty list.
    const auto only = decode<Employee>(R"({"id": "e", "name": "n"})");
    EXPECT_FALSE(only.role || only.traits || only.shifts || only.dailyCreditLimit);
    // presence accepts a bare text, while an explicit null leaves it empty as if the key were
    // missing.
    EXPECT_NO_THROW(decode<EmployeeDetailEnvelope>(R"({"presence": "online"})"));
    EXPECT_FALSE(decode<EmployeeDetailEnvelope>(R"({"presence": null})").presence.has_value());
}

}  // namespace
}  // namespace talvo
