/*
 * Checks how the explore, profile, follower, public project and social answers are decoded, first
 * by table and then by single values. exploreCases() feeds one list of record types to two table
 * tests: one decodes the fixture answers and writes them back, the other damages one value at a
 * time and expects the decode to fail at a named path. The later tests pin details the tables
 * don't spell out, such as a key that differs from its member name, sizes beyond 32 bits and row
 * keys for rows without an id.
 */
#include "TalvoChat/model/explore_records.h"

#include "TalvoChat/model/row_key.h"
#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

// A record takes part in both table tests through this list. expectFixturesDecode() matches it
// against the fixture in both directions, so a new type needs an entry here and an answer under
// its record name in the explore fixture.
const std::vector<test::RecordCase>& exploreCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<ExploreEnvelope>(),       test::recordCase<ExploreViewer>(),
        test::recordCase<ExploreCounts>(),         test::recordCase<ExploreItem>(),
        test::recordCase<ProfileViewEnvelope>(),   test::recordCase<PublicProfile>(),
        test::recordCase<ProfileViewer>(),         test::recordCase<ProfileProject>(),
        test::recordCase<FollowersEnvelope>(),     test::recordCase<PublicFollower>(),
        test::recordCase<PublicProjectEnvelope>(), test::recordCase<PublicProject>(),
        test::recordCase<PublicFile>(),            test::recordCase<PublicCreator>(),
        test::recordCase<PublicSocial>(),          test::recordCase<PublicViewer>(),
        test::recordCase<ProjectComment>(),        test::recordCase<CommentAuthor>(),
        test::recordCase<SocialEnvelope>(),        test::recordCase<SocialEnvelope::SocialProject>(),
        test::recordCase<SocialEnvelope::SocialViewer>(), test::recordCase<SocialEnvelope::SocialCounts>(),
        test::recordCase<FollowResult>(),
    };
    return cases;
}

TEST(ExploreRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("explore", exploreCases()); }

TEST(ExploreRecords, BrokenAnswersFailAtTheBadKey) {
    // std::nullopt removes the key, while set() replaces its value. The last column is the path
    // the error must carry: /items/1/title becomes ExploreEnvelope.items[1].title. Values aren't
    // converted to fit, so the string "48" fails as a like count and 240.5 fails as a whole
    // number. Replacing screenshots with ["a", 3] must blame index 1, the element that isn't text.
    test::expectBroken("explore", exploreCases(),
                       {
                           {"ExploreEnvelope", "/items/1/title", std::nullopt, "ExploreEnvelope.items[1].title"},
                           {"ExploreEnvelope", "/items/0/id", set("null"), "ExploreEnvelope.items[0].id"},
                           {"ExploreEnvelope", "/items/0/likes", set("\"48\""), "ExploreEnvelope.items[0].likes"},
                           {"ExploreEnvelope", "/items/0/coverUrl", set("5"), "ExploreEnvelope.items[0].coverUrl"},
                           {"ExploreEnvelope", "/counts/all", set("240.5"), "ExploreEnvelope.counts.all"},
                           {"ProfileViewEnvelope", "/profile/handle", std::nullopt, "ProfileViewEnvelope.profile.handle"},
                           {"ProfileViewEnvelope", "/viewer/self", set("\"no\""), "ProfileViewEnvelope.viewer.self"},
                           {"ProfileViewEnvelope", "/projects/0/slug", std::nullopt, "ProfileViewEnvelope.projects[0].slug"},
                           {"FollowersEnvelope", "/followers/1/handle", set("null"), "FollowersEnvelope.followers[1].handle"},
                           {"PublicProjectEnvelope", "/project/screenshots", set("[\"a\", 3]"),
                            "PublicProjectEnvelope.project.screenshots[1]"},
                           {"PublicProjectEnvelope", "/project/title", std::nullopt, "PublicProjectEnvelope.project.title"},
                           {"PublicProjectEnvelope", "/project/files/0/size", set("1.5"),
                            "PublicProjectEnvelope.project.files[0].size"},
                           {"PublicProjectEnvelope", "/comments/1/id", std::nullopt, "PublicProjectEnvelope.comments[1].id"},
                           {"PublicProjectEnvelope", "/versions/0/id", set("2"), "PublicProjectEnvelope.versions[0].id"},
                           {"SocialEnvelope", "/summary/liked", set("1"), "SocialEnvelope.summary.liked"},
                           {"SocialEnvelope", "/project/creatorHandle", set("false"), "SocialEnvelope.project.creatorHandle"},
                       });
}

TEST(ExploreRecords, DecodedValues) {
    const auto viewer = decode<ProfileViewer>(R"({"signedIn": true, "self": true})");
    EXPECT_EQ(viewer.signedIn, true);
    EXPECT_EQ(viewer.isSelf, true);
    // The key in the answer is self, though the member is isSelf. An answer that spells it isSelf
    // leaves the member unset without an error.
    EXPECT_FALSE(decode<ProfileViewer>(R"({"isSelf": true})").isSelf.has_value());

    const auto fixture = test::loadFixture("explore");
    const auto page = decode<PublicProjectEnvelope>(fixture["PublicProjectEnvelope"].dump());
    const auto& source = *page.project->source;
    // source itself is present here, with these three members unset.
    EXPECT_FALSE(source.id || source.filename || source.size);
    // 5000000000 is above 2147483647, so a 32-bit size could not hold it.
    EXPECT_EQ((*page.project->files)[0].size, 5000000000LL);

    const auto bare = decode<PublicProject>(R"({"id": "p", "slug": "s", "title": "t"})");
    EXPECT_FALSE(bare.files || bare.primaryDownload || bare.source);
    EXPECT_FALSE(decode<ExploreEnvelope>(R"({"ok": true})").items.has_value());
    EXPECT_FALSE(decode<PublicCreator>(R"({"name": "n"})").handle.has_value());
    // An envelope decodes without any of its own keys. Required keys such as an item's title
    // matter once the object that should hold them is there.
    for (auto empty : {"{}"}) {
        EXPECT_NO_THROW(decode<ExploreEnvelope>(empty));
        EXPECT_NO_THROW(decode<ProfileViewEnvelope>(empty));
        EXPECT_NO_THROW(decode<FollowersEnvelope>(empty));
        EXPECT_NO_THROW(decode<PublicProjectEnvelope>(empty));
        EXPECT_NO_THROW(decode<SocialEnvelope>(empty));
        EXPECT_NO_THROW(decode<FollowResult>(empty));
    }
}

TEST(ExploreRecords, FilesWithoutIdShareAnIdentityButNotARowKey) {
    const auto files = decodeArray<PublicFile>(R"([{"filename": "a"}, {"id": "f1"}, {"filename": "b"}, {"id": "f2"}])");
    EXPECT_EQ(rowIdentity(files[0]), rowIdentity(files[2]));
    EXPECT_NE(rowIdentity(files[1]), rowIdentity(files[3]));
    // A row key pairs the identity with the number of earlier rows that share it. Files a and b
    // have no id, so they get 0 and 1 under the same missing identity, while f1 between them
    // starts its own count at 0.
    const auto keys = rowKeys(files);
    EXPECT_EQ(keys[0], (RowKey{std::nullopt, 0}));
    EXPECT_EQ(keys[2], (RowKey{std::nullopt, 1}));
    EXPECT_EQ(keys[1], (RowKey{"f1", 0}));
    EXPECT_NE(keys[0].text(), keys[2].text());

    // A follower's identity is its handle, so the second noor gets occurrence 1.
    const auto followers = decodeArray<PublicFollower>(R"([{"handle": "noor"}, {"handle": "noor"}])");
    EXPECT_EQ(rowKeys(followers)[1], (RowKey{"noor", 1}));
}

}  // namespace
}  // namespace talvo
