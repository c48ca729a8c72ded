/*
 * Decodes the administration answers and the sign-in and asset-list answers from JSON, and checks
 * values, errors and the identities that list rows rely on. Both groups work alike: a list of
 * record types is run against its stored fixtures, then against damaged copies that must fail at a
 * named path. Between them, separate tests pin down how users and invitations are named and told
 * apart, including duplicates and entries with no address. Those identities feed rowKeys(), so a
 * change to an id() can change which row a list treats as the same one.
 */
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/client_records.h"

#include "TalvoChat/model/row_key.h"
#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

// The list is made on the first call and kept, so the reference handed out stays valid for both
// tests.
const std::vector<test::RecordCase>& adminCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<AlertsEnvelope>(),     test::recordCase<SystemAlert>(),
        test::recordCase<AdminProjectsEnvelope>(), test::recordCase<ProjectReport>(),
        test::recordCase<AdminProject>(),       test::recordCase<AdminUsersEnvelope>(),
        test::recordCase<AdminUser>(),          test::recordCase<InvitesEnvelope>(),
        test::recordCase<Invite>(),             test::recordCase<PromosEnvelope>(),
        test::recordCase<Promo>(),              test::recordCase<BoolEnvelope>(),
    };
    return cases;
}

TEST(AdminRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("admin", adminCases()); }

TEST(AdminRecords, BrokenAnswersFailAtTheBadKey) {
    // The two promo numbers differ in kind: maxUses is a whole number and refuses 10.5, while
    // discountValue takes fractions but not the same number in quotes. A required id fails when it
    // is null as well as when it is missing.
    test::expectBroken("admin", adminCases(),
                       {
                           {"AlertsEnvelope", "/alerts/1/id", std::nullopt, "AlertsEnvelope.alerts[1].id"},
                           {"AlertsEnvelope", "/alerts/0/occurrences", set("12.5"), "AlertsEnvelope.alerts[0].occurrences"},
                           {"AdminProjectsEnvelope", "/reports/0/id", set("null"), "AdminProjectsEnvelope.reports[0].id"},
                           {"AdminProjectsEnvelope", "/projects/0/downloadCount", set("\"9\""),
                            "AdminProjectsEnvelope.projects[0].downloadCount"},
                           {"AdminUsersEnvelope", "/users/1/email", std::nullopt, "AdminUsersEnvelope.users[1].email"},
                           {"AdminUsersEnvelope", "/audit/0/target", set("[]"), "AdminUsersEnvelope.audit[0].target"},
                           {"AdminUsersEnvelope", "/hasMore", set("\"true\""), "AdminUsersEnvelope.hasMore"},
                           {"PromosEnvelope", "/promos/1/discountValue", set("\"10.5\""),
                            "PromosEnvelope.promos[1].discountValue"},
                           {"PromosEnvelope", "/promos/0/maxUses", set("10.5"), "PromosEnvelope.promos[0].maxUses"},
                           {"PromosEnvelope", "/promos/0/id", std::nullopt, "PromosEnvelope.promos[0].id"},
                           {"InvitesEnvelope", "/invites/1/status", set("1"), "InvitesEnvelope.invites[1].status"},
                       });
}

TEST(AdminRecords, UserDisplayNameAndIdentity) {
    // When both names are present they are joined with a space and not trimmed, so an empty first
    // name gives " Lee" and two empty ones give " ". With a single name, an empty one falls back
    // to the address. Unlike the preferred name of an account, blanks are kept here.
    const auto name = [](const char* json) { return decode<AdminUser>(json).displayName(); };
    EXPECT_EQ(name(R"({"email": "e", "firstName": "Ann", "lastName": "Lee"})"), "Ann Lee");
    EXPECT_EQ(name(R"({"email": "e"})"), "e");
    EXPECT_EQ(name(R"({"email": "e", "firstName": "Ann"})"), "Ann");
    EXPECT_EQ(name(R"({"email": "e", "lastName": "Lee"})"), "Lee");
    EXPECT_EQ(name(R"({"email": "e", "firstName": "", "lastName": "Lee"})"), " Lee");
    EXPECT_EQ(name(R"({"email": "e", "firstName": ""})"), "e");
    EXPECT_EQ(name(R"({"email": "e", "firstName": "", "lastName": ""})"), " ");
    const auto users = decodeArray<AdminUser>(R"([{"email": "a@x"}, {"email": "a@x"}])");
    EXPECT_EQ(users[0].id(), users[1].id());
    // Two users with the same address share an id, so the row key adds a counter per id: the first
    // row gets 0, the second 1. Without it the two rows could not be told apart.
    EXPECT_EQ(rowKeys(users)[1], (RowKey{"a@x", 1}));
}

TEST(AdminRecords, InviteIdentity) {
    EXPECT_EQ(decode<Invite>(R"({"email": "a", "accountEmail": "b"})").id(), "a");
    // Presence decides, not content: an empty email still wins over the account address, and the
    // id is then empty.
    EXPECT_EQ(decode<Invite>(R"({"email": "", "accountEmail": "b"})").id(), "");
    EXPECT_EQ(decode<Invite>(R"({"accountEmail": "b"})").id(), "b");

    // Without either address the identity is made once per decoded value, so
    // a row does not change identity every time it is read.
    const auto a = decode<Invite>(R"({"status": "expired"})");
    // The same text is decoded a second time to show that the made-up identity belongs to the
    // decoded value, not to the JSON.
    const auto b = decode<Invite>(R"({"status": "expired"})");
    EXPECT_EQ(a.id().size(), 36u);
    EXPECT_EQ(a.id(), a.id());
    // As two decodes give different ids, such an id cannot match a row to itself after a reload;
    // the row keys below solve that.
    EXPECT_NE(a.id(), b.id());
    // List rows key by position among the invitations without an address,
    // which stays the same across reloads.
    const char* list = R"({"invites": [{"status": "x"}, {"email": "e"}, {"status": "y"}]})";
    const auto first = rowKeys(*decode<InvitesEnvelope>(list).invites);
    EXPECT_EQ(first, rowKeys(*decode<InvitesEnvelope>(list).invites));
    // The last invitation is third in the list but second among those without an address, so its
    // counter is 1. The entry with an address in between does not count.
    EXPECT_EQ(first[2], (RowKey{std::nullopt, 1}));
}

TEST(AdminRecords, DecodedValues) {
    const auto promos = decode<PromosEnvelope>(R"({"promos": [{"id": "p", "discountValue": 10}, {"id": "q", "discountValue": 10.5}]})");
    EXPECT_FALSE(promos.ok.has_value());
    EXPECT_EQ((*promos.promos)[0].discountValue, 10.0);
    EXPECT_EQ((*promos.promos)[1].discountValue, 10.5);
    // This record accepts any JSON object, whatever its keys hold, so it confirms little more than
    // that an object came back.
    EXPECT_NO_THROW(decode<BoolEnvelope>("{}"));
    EXPECT_NO_THROW(decode<BoolEnvelope>(R"({"anything": [1, {"deep": null}]})"));
    // Everything that is not an object is refused, and empty text, which is not JSON at all, ends
    // in the same DecodeError, so callers have one error type to catch.
    for (const char* bad : {"[]", "\"ok\"", "null", "true", ""}) EXPECT_THROW(decode<BoolEnvelope>(bad), DecodeError) << bad;
    const auto alert = decode<SystemAlert>(R"({"id": "a"})");
    // The id alone makes a valid alert; title, state and count may all be absent.
    EXPECT_FALSE(alert.title || alert.state || alert.occurrences);
}

// A second list, because these records are checked against the "client" fixtures rather than the
// "admin" ones.
const std::vector<test::RecordCase>& clientCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<LoginResult>(),
        test::recordCase<AssetListEnvelope>(),
    };
    return cases;
}

TEST(ClientRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("client", clientCases()); }

TEST(ClientRecords, BrokenAnswersFailAtTheBadKey) {
    test::expectBroken("client", clientCases(),
                       {
                           {"LoginResult", "/token", set("12"), "LoginResult.token"},
                           {"LoginResult", "/demo", set("\"false\""), "LoginResult.demo"},
                           {"AssetListEnvelope", "/assets/1/id", std::nullopt, "AssetListEnvelope.assets[1].id"},
                       });
    // No key of a sign-in answer is required, so an empty object decodes. The rows above fail on a
    // wrong type, not on absence, and callers must check for the token themselves.
    EXPECT_NO_THROW(decode<LoginResult>("{}"));
}

}  // namespace
}  // namespace talvo
