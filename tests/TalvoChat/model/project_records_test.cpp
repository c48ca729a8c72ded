/*
 * Checks the decoding of the project, asset, version, site, domain and user answers against the
 * project fixture. projectCases() lists the record types, and two table tests run over it: one for
 * the round trip, one for damaged answers that must fail at an exact path. The remaining tests
 * look at single decoded values and at the equality and hash of ProjectSummary, which let it be
 * kept in an unordered_set.
 */
#include "TalvoChat/model/project_records.h"

#include <unordered_set>

#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

// Built on the first call and then shared by the tests that use it. The names come from each
// type's recordName, which must match a key in the project fixture.
const std::vector<test::RecordCase>& projectCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<ProjectListEnvelope>(),     test::recordCase<ProjectLimits>(),
        test::recordCase<ProjectUsage>(),            test::recordCase<ProjectSummary>(),
        test::recordCase<ProjectEnvelope>(),         test::recordCase<ProjectDetailEnvelope>(),
        test::recordCase<ProjectAsset>(),            test::recordCase<AssetEnvelope>(),
        test::recordCase<VersionListEnvelope>(),     test::recordCase<ProjectVersion>(),
        test::recordCase<SiteEnvelope>(),            test::recordCase<SiteEnvelope::SiteState>(),
        test::recordCase<SiteEnvelope::RuntimeState>(), test::recordCase<SiteEnvelope::SiteFile>(),
        test::recordCase<DomainEnvelope>(),          test::recordCase<ProjectDomain>(),
        test::recordCase<ProjectUsersEnvelope>(),    test::recordCase<ProjectUser>(),
    };
    return cases;
}

TEST(ProjectRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("project", projectCases()); }

TEST(ProjectRecords, BrokenAnswersFailAtTheBadKey) {
    // The limits of each kind are tested here. 9223372036854775808 is 2^63, one more than a signed
    // 64-bit count can hold, and must fail rather than wrap. 1 and 0 aren't taken for true and
    // false. When projects is an object instead of an array, the path stops at projects, since
    // there is no element to name.
    test::expectBroken("project", projectCases(),
                       {
                           {"ProjectListEnvelope", "/projects/2/title", std::nullopt, "ProjectListEnvelope.projects[2].title"},
                           {"ProjectListEnvelope", "/projects/0/id", set("null"), "ProjectListEnvelope.projects[0].id"},
                           {"ProjectListEnvelope", "/projects/0/downloadCount", set("\"311\""),
                            "ProjectListEnvelope.projects[0].downloadCount"},
                           {"ProjectListEnvelope", "/projects/1/title", set("12"), "ProjectListEnvelope.projects[1].title"},
                           {"ProjectListEnvelope", "/limits/maxProjects", set("25.5"), "ProjectListEnvelope.limits.maxProjects"},
                           {"ProjectListEnvelope", "/usage/totalBytes", set("9223372036854775808"),
                            "ProjectListEnvelope.usage.totalBytes"},
                           {"ProjectListEnvelope", "/projects", set("{\"id\": \"p\"}"), "ProjectListEnvelope.projects"},
                           {"ProjectDetailEnvelope", "/assets/1/size", set("\"big\""), "ProjectDetailEnvelope.assets[1].size"},
                           {"VersionListEnvelope", "/versions/1/id", std::nullopt, "VersionListEnvelope.versions[1].id"},
                           {"SiteEnvelope", "/published", set("1"), "SiteEnvelope.published"},
                           {"SiteEnvelope", "/runtimeReady", set("0"), "SiteEnvelope.runtimeReady"},
                           {"SiteEnvelope", "/site/sizeBytes", set("3.25"), "SiteEnvelope.site.sizeBytes"},
                           {"SiteEnvelope", "/files/1/path", set("[]"), "SiteEnvelope.files[1].path"},
                           {"DomainEnvelope", "/domains/1/domain", std::nullopt, "DomainEnvelope.domains[1].domain"},
                           {"ProjectUsersEnvelope", "/users/0/emailVerified", set("\"yes\""),
                            "ProjectUsersEnvelope.users[0].emailVerified"},
                       });
}

TEST(ProjectRecords, DecodedValues) {
    const auto fixture = test::loadFixture("project");
    const auto list = decode<ProjectListEnvelope>(fixture["ProjectListEnvelope"].dump());
    EXPECT_EQ(list.usage->totalBytes, 5000000000LL);
    // The second project leaves slug unset and the list still decodes, unlike a missing title,
    // which fails the whole answer in the table above.
    EXPECT_FALSE((*list.projects)[1].slug.has_value());
    EXPECT_EQ((*list.projects)[0].repoFullName, "layla-dev/kufi-clock");

    const auto site = decode<SiteEnvelope>(fixture["SiteEnvelope"].dump());
    EXPECT_TRUE(site.roomsE2e.has_value());  // an empty object is a value
    EXPECT_EQ(site.roomsE2e->kind(), JSONValue::Kind::object);
    // A null in the answer leaves the member unset, in contrast to the empty object just above.
    EXPECT_FALSE(decode<SiteEnvelope>(R"({"designReview": null})").designReview.has_value());

    // Every envelope listed here must accept an answer with no keys, so none of their own keys may
    // become required without changing this test.
    for (const char* empty : {"{}"}) {
        EXPECT_NO_THROW(decode<ProjectListEnvelope>(empty));
        EXPECT_NO_THROW(decode<ProjectDetailEnvelope>(empty));
        EXPECT_NO_THROW(decode<AssetEnvelope>(empty));
        EXPECT_NO_THROW(decode<VersionListEnvelope>(empty));
        EXPECT_NO_THROW(decode<SiteEnvelope>(empty));
        EXPECT_NO_THROW(decode<DomainEnvelope>(empty));
        EXPECT_NO_THROW(decode<ProjectUsersEnvelope>(empty));
    }
}

TEST(ProjectRecords, SummaryEqualityAndHashTakeEveryField) {
    const auto fixture = test::loadFixture("project");
    // The same text is decoded twice, so equality has to come from the contents of two separate
    // objects.
    const std::string text = fixture["ProjectListEnvelope"]["projects"][0].dump();
    const auto a = decode<ProjectSummary>(text);
    const auto b = decode<ProjectSummary>(text);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ProjectSummary>{}(a), std::hash<ProjectSummary>{}(b));

    auto other = a;
    // These steps rely on the fixture: its first project must have a chatThreadId, and it must not
    // be "th_12", or the changed copies would still equal a.
    other.chatThreadId = "th_12";
    EXPECT_NE(a, other);
    auto absent = a;
    // A value and no value must compare as different, not just two different values.
    absent.chatThreadId.reset();
    EXPECT_NE(a, absent);
    auto newer = a;
    newer.updatedAt = "2026-12-15T00:00:00Z";
    EXPECT_NE(a, newer);
    // Unequal objects may share a hash in general. This asks that updatedAt goes into the hash, so
    // that a changed summary can be told from the old one by hash.
    EXPECT_NE(a.hash(), newer.hash());

    std::unordered_set<ProjectSummary> set{a, b, other};
    // a and b are equal and take one place, and other takes the second.
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace talvo
