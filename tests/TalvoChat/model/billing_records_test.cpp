/*
 * Checks how the billing, GitHub and MCP answer records decode from JSON. One case list,
 * billingCases(), feeds both table-driven tests: one decodes the "billing" fixture, the other
 * alters a single place in it per row and expects the failure to name that place. The last test
 * reads the same fixture directly, adds small hand-written bodies, and checks decoded values and
 * which optionals stay empty. A record type added to the list is therefore handed to both table
 * tests.
 */
#include "TalvoChat/model/billing_records.h"

#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

const std::vector<test::RecordCase>& billingCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<BillingRequestsEnvelope>(), test::recordCase<BillingRequest>(),
        test::recordCase<PromoValidation>(),         test::recordCase<CheckoutEnvelope>(),
        test::recordCase<GitHubStatus>(),            test::recordCase<GitHubModes>(),
        test::recordCase<GitHubReposEnvelope>(),     test::recordCase<GitHubRepo>(),
        test::recordCase<MCPConnectionsEnvelope>(),  test::recordCase<MCPConnection>(),
        test::recordCase<MCPCreateEnvelope>(),
    };
    return cases;
}

TEST(BillingRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("billing", billingCases()); }

TEST(BillingRecords, BrokenAnswersFailAtTheBadKey) {
    // Each row gives a record name, a JSON pointer into its fixture, replacement JSON text or
    // std::nullopt, and the path the error must carry. List positions become bracketed indexes, so
    // "/repos/1/id" is expected back as "GitHubReposEnvelope.repos[1].id".
    test::expectBroken("billing", billingCases(),
                       {
                           {"BillingRequestsEnvelope", "/requests/1/id", std::nullopt, "BillingRequestsEnvelope.requests[1].id"},
                           {"BillingRequestsEnvelope", "/requests/0/note", set("false"), "BillingRequestsEnvelope.requests[0].note"},
                           {"PromoValidation", "/discountValue", set("\"25\""), "PromoValidation.discountValue"},
                           {"PromoValidation", "/valid", set("0"), "PromoValidation.valid"},
                           {"GitHubStatus", "/modes", set("[]"), "GitHubStatus.modes"},
                           {"GitHubReposEnvelope", "/repos/0/id", set("\"80123456\""), "GitHubReposEnvelope.repos[0].id"},
                           {"GitHubReposEnvelope", "/repos/1/id", std::nullopt, "GitHubReposEnvelope.repos[1].id"},
                           {"GitHubReposEnvelope", "/repos/0/id", set("80123456.5"), "GitHubReposEnvelope.repos[0].id"},
                           {"GitHubReposEnvelope", "/repos/0/private", set("\"true\""), "GitHubReposEnvelope.repos[0].private"},
                           {"GitHubReposEnvelope", "/page", set("2.5"), "GitHubReposEnvelope.page"},
                           {"MCPConnectionsEnvelope", "/connections/0/id", set("null"), "MCPConnectionsEnvelope.connections[0].id"},
                           {"MCPCreateEnvelope", "/connection/name", set("{}"), "MCPCreateEnvelope.connection.name"},
                       });
}

TEST(BillingRecords, DecodedValues) {
    const auto fixture = test::loadFixture("billing");
    // The fixture is already parsed, so dump() turns the record's entry back into text and the
    // decoding starts from an answer body.
    const auto page = decode<GitHubReposEnvelope>(fixture["GitHubReposEnvelope"].dump());
    // ASSERT ends the test here on a wrong size, before the lines below index elements 0 and 1.
    ASSERT_EQ(page.repos->size(), 2u);
    EXPECT_EQ((*page.repos)[0].isPrivate, true);
    // Five billion does not fit in 32 bits, so this fails if the id is ever narrowed.
    EXPECT_EQ((*page.repos)[1].id, 5000000000LL);
    // Only "private" is read; an "isPrivate" key is one the record does not know.
    EXPECT_FALSE(decode<GitHubRepo>(R"({"id": 1, "isPrivate": true})").isPrivate.has_value());
    // A key left out leaves the optional empty; it does not become false.
    EXPECT_FALSE(decode<GitHubReposEnvelope>(R"({"ok": true, "repos": []})").hasMore.has_value());

    const auto connections = decode<MCPConnectionsEnvelope>(fixture["MCPConnectionsEnvelope"].dump());
    EXPECT_EQ((*connections.connections)[0].tools->array()->size(), 2u);
    // Here the optional holds a value that is not a list: array() then gives nullptr, whereas an
    // explicit null, as below, leaves the optional itself empty.
    EXPECT_EQ((*connections.connections)[1].tools->array(), nullptr);
    EXPECT_FALSE(decode<MCPConnection>(R"({"id": "m", "tools": null})").tools.has_value());

    EXPECT_FALSE(decode<BillingRequestsEnvelope>("{}").requests.has_value());
    EXPECT_FALSE(decode<CheckoutEnvelope>(R"({"ok": true})").url.has_value());
}

}  // namespace
}  // namespace talvo
