/*
 * Decodes account, credit, profile, device and release answers from JSON and checks the results,
 * the optional parts and the errors. One shared list of record types feeds two table-driven tests:
 * the first decodes the stored fixtures, the second damages them one place at a time and compares
 * the path named by the error. The remaining tests decode fixtures or short literals and look at
 * single values, then at the order in which a display name is chosen. A new record type belongs in
 * the list, and its fixture in the "account" group.
 */
#include "TalvoChat/model/account_records.h"

#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::Broken;
using test::set;

// Built once on first use and returned by reference, so both table tests work on the same list.
const std::vector<test::RecordCase>& accountCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<AccountEnvelope>(),      test::recordCase<AccountRecord>(),
        test::recordCase<AccountFlags>(),         test::recordCase<AuditEntry>(),
        test::recordCase<CreditsResponse>(),      test::recordCase<Usage30d>(),
        test::recordCase<Plan>(),                 test::recordCase<ProfileEnvelope>(),
        test::recordCase<ProfileRecord>(),        test::recordCase<AccountKeyEnvelope>(),
        test::recordCase<FollowingEnvelope>(),    test::recordCase<FollowedCreator>(),
        test::recordCase<DevicesEnvelope>(),      test::recordCase<AccountDevice>(),
        test::recordCase<DeviceApprovalEnvelope>(), test::recordCase<DeviceApproval>(),
        test::recordCase<DeviceApprovalDevice>(), test::recordCase<DeviceActionResult>(),
        test::recordCase<ReleaseInfo>(),          test::recordCase<ReleaseAsset>(),
        test::recordCase<ReleasesEnvelope>(),     test::recordCase<ReleaseArchive>(),
    };
    return cases;
}

TEST(AccountRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("account", accountCases()); }

// The rows name a record type, a JSON pointer into its fixture, the damage and the path expected
// in the error. Pointers count array items from zero as the error path does: /plans/1/id becomes
// plans[1].id. Changing the shape of a fixture can therefore break rows here.
TEST(AccountRecords, BrokenAnswersFailAtTheBadKey) {
    // Types are strict: 1 is no boolean and "42" is no number. Email has one row without a
    // replacement value and one set to null, since a required key fails both ways. In the features
    // list the error points at the bad element, index 1, not at the list. Integer fields refuse
    // 18.5, and also whole numbers out of range: 1e30, or 18446744073709551615, which is above the
    // signed 64-bit maximum of 9223372036854775807.
    test::expectBroken("account", accountCases(),
                       {
                           {"AccountEnvelope", "/account", std::nullopt, "AccountEnvelope.account"},
                           {"AccountEnvelope", "/account/email", std::nullopt, "AccountEnvelope.account.email"},
                           {"AccountEnvelope", "/account/email", set("null"), "AccountEnvelope.account.email"},
                           {"AccountEnvelope", "/account/flags/admin", set("1"), "AccountEnvelope.account.flags.admin"},
                           {"AccountEnvelope", "/account/flags/studio", set("\"true\""), "AccountEnvelope.account.flags.studio"},
                           {"AccountEnvelope", "/account/observerAudit/1/action", set("5"),
                            "AccountEnvelope.account.observerAudit[1].action"},
                           {"AccountEnvelope", "/ok", set("\"yes\""), "AccountEnvelope.ok"},
                           {"CreditsResponse", "/plans/1/id", std::nullopt, "CreditsResponse.plans[1].id"},
                           {"CreditsResponse", "/planInfo/usagePercent", set("\"42\""), "CreditsResponse.planInfo.usagePercent"},
                           {"CreditsResponse", "/planInfo/features", set("[\"a\", 2]"), "CreditsResponse.planInfo.features[1]"},
                           {"CreditsResponse", "/usage30d/requests", set("18.5"), "CreditsResponse.usage30d.requests"},
                           {"AccountKeyEnvelope", "/key", std::nullopt, "AccountKeyEnvelope.key"},
                           {"FollowingEnvelope", "/creators/1/handle", std::nullopt, "FollowingEnvelope.creators[1].handle"},
                           {"FollowingEnvelope", "/creators/0/followers", set("1e30"), "FollowingEnvelope.creators[0].followers"},
                           {"FollowingEnvelope", "/creators", set("{}"), "FollowingEnvelope.creators"},
                           {"DevicesEnvelope", "/devices/0/id", set("7"), "DevicesEnvelope.devices[0].id"},
                           {"DeviceApprovalEnvelope", "/approval/device/appVersion", set("1.1"),
                            "DeviceApprovalEnvelope.approval.device.appVersion"},
                           {"ReleaseInfo", "/platforms/mac/size", set("\"187654321\""), "ReleaseInfo.platforms.mac.size"},
                           {"ReleaseInfo", "/platforms/linux", set("\"none\""), "ReleaseInfo.platforms.linux"},
                           {"ReleaseInfo", "/platforms/windows/size", set("18446744073709551615"),
                            "ReleaseInfo.platforms.windows.size"},
                           {"ReleasesEnvelope", "/releases/0/assets/0/size", set("1.5"),
                            "ReleasesEnvelope.releases[0].assets[0].size"},
                       });
}

TEST(AccountRecords, DecodedValues) {
    const auto fixture = test::loadFixture("account");
    const auto envelope = decode<AccountEnvelope>(fixture["AccountEnvelope"].dump());
    EXPECT_EQ(envelope.account.email, "layla@example.com");
    EXPECT_EQ(envelope.account.flags->projectsEnabled, false);
    ASSERT_EQ(envelope.account.observerAudit->size(), 2u);
    // The second audit entry has no id and still decodes, so code that reads the audit must expect
    // entries without one.
    EXPECT_FALSE((*envelope.account.observerAudit)[1].id.has_value());

    // The smallest accepted answer: the address is enough, and the other parts stay empty instead
    // of failing.
    const auto only = decode<AccountEnvelope>(R"({"account": {"email": "a@b.c"}})");
    EXPECT_FALSE(only.ok);
    EXPECT_FALSE(only.account.username || only.account.flags || only.account.observerAudit);

    const auto release = decode<ReleaseInfo>(fixture["ReleaseInfo"].dump());
    ASSERT_EQ(release.platforms->size(), 3u);
    // A platform without a release keeps its key with no value, which is why the map has three
    // entries. Callers must check the value as well as the key.
    EXPECT_FALSE(release.platforms->at("linux").has_value());
    // Five billion does not fit in 32 bits, whose unsigned maximum is 4294967295, so this catches
    // a size field that is too narrow.
    EXPECT_EQ(release.platforms->at("windows")->size, 5000000000LL);

    // A missing list stays apart from an empty one: the field has no value at all.
    EXPECT_FALSE(decode<DevicesEnvelope>(R"({"ok": true})").devices.has_value());
    // A whole number is accepted for a fractional field, though a fraction is refused for a
    // whole-number field.
    EXPECT_EQ(decode<Plan>(R"({"id": "p", "usagePercent": 7})").usagePercent, 7.0);
}

// First and last name come first, then the display name, then the user name with an @ in front,
// then the address. Blanks around the names are dropped, so "  " and a tab count as no name and
// "LH" is used. The display name is not trimmed: " " is returned as it is, and just the empty
// string is passed over. An empty user name falls through to the address.
TEST(AccountRecords, PreferredName) {
    const auto name = [](const char* json) { return decode<AccountRecord>(json).preferredName(); };
    EXPECT_EQ(name(R"({"email": "e@x", "firstName": "  Layla \n", "username": "l"})"), "Layla");
    EXPECT_EQ(name(R"({"email": "e@x", "firstName": " Layla", "lastName": "Haddad "})"), "Layla Haddad");
    EXPECT_EQ(name(R"({"email": "e@x", "lastName": "Haddad"})"), "Haddad");
    EXPECT_EQ(name(R"({"email": "e@x", "firstName": "  ", "lastName": "\t", "displayName": "LH"})"), "LH");
    EXPECT_EQ(name(R"({"email": "e@x", "displayName": " "})"), " ");
    EXPECT_EQ(name(R"({"email": "e@x", "displayName": "", "username": "layla"})"), "@layla");
    EXPECT_EQ(name(R"({"email": "e@x", "username": ""})"), "e@x");
}

}  // namespace
}  // namespace talvo
