/*
 * Checks how the data-store records decode: summaries, documents and SQL results. dataCases()
 * supplies the record types to a test that decodes the "data" fixture and to one that breaks it
 * row by row. The last test pins decoded values, above all the free-form ones, whose kind is known
 * only once the answer is read.
 */
#include "TalvoChat/model/data_records.h"

#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

const std::vector<test::RecordCase>& dataCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<DataSummaryEnvelope>(), test::recordCase<DataCollection>(),
        test::recordCase<DataUsage>(),           test::recordCase<DataLimits>(),
        test::recordCase<DataConfig>(),          test::recordCase<DocumentsEnvelope>(),
        test::recordCase<DataDocument>(),        test::recordCase<SqlEnvelope>(),
    };
    return cases;
}

TEST(DataRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("data", dataCases()); }

TEST(DataRecords, BrokenAnswersFailAtTheBadKey) {
    // The number rows fail for different reasons: 5.5 and 3.5 are not whole, while 1e30 is whole
    // but lies beyond 64 bits. In the list rows the index names the bad element, so "[[1], 2]"
    // fails at rows[1] because 2 is not itself a list.
    test::expectBroken("data", dataCases(),
                       {
                           {"DataSummaryEnvelope", "/collections/1/collection", std::nullopt,
                            "DataSummaryEnvelope.collections[1].collection"},
                           {"DataSummaryEnvelope", "/usage/bytes", set("5.5"), "DataSummaryEnvelope.usage.bytes"},
                           {"DataSummaryEnvelope", "/limits/bytes", set("1e30"), "DataSummaryEnvelope.limits.bytes"},
                           {"DataSummaryEnvelope", "/config/token", set("12"), "DataSummaryEnvelope.config.token"},
                           {"DocumentsEnvelope", "/data/3/id", std::nullopt, "DocumentsEnvelope.data[3].id"},
                           {"SqlEnvelope", "/rowCount", set("3.5"), "SqlEnvelope.rowCount"},
                           {"SqlEnvelope", "/columns", set("[\"id\", null]"), "SqlEnvelope.columns[1]"},
                           {"SqlEnvelope", "/rows", set("[[1], 2]"), "SqlEnvelope.rows[1]"},
                       });
}

TEST(DataRecords, DecodedValues) {
    const auto fixture = test::loadFixture("data");
    const auto summary = decode<DataSummaryEnvelope>(fixture["DataSummaryEnvelope"].dump());
    EXPECT_EQ(summary.usage->bytes, 5000000000LL);
    EXPECT_EQ((*summary.collections)[1].count, 3);  // 3.0 is whole
    EXPECT_FALSE((*summary.collections)[1].read.has_value());
    EXPECT_EQ(summary.database->member("path")->scalarText(), "/srv/data/app.db");

    const auto empty = decode<DataSummaryEnvelope>("{}");
    // The optionals are tested by presence, so an empty object must decode without inventing any
    // of these parts.
    EXPECT_FALSE(empty.collections || empty.usage || empty.database || empty.config);

    const auto documents = decode<DocumentsEnvelope>(fixture["DocumentsEnvelope"].dump());
    const auto& docs = *documents.data;
    // The preview depends on the kind of value: an object shows as compact JSON, a text without
    // quotes, a number as its digits, and a list of plain values joined by a comma and a space.
    EXPECT_EQ(docs[0].data->previewText(), R"({"tags":["a","b"],"title":"Hello"})");
    EXPECT_EQ(docs[1].data->previewText(), "plain text");
    EXPECT_EQ(docs[2].data->previewText(), "12.5");
    EXPECT_EQ(docs[3].data->previewText(), "1, 2, 3");
    EXPECT_FALSE(docs[4].data.has_value());

    const auto sql = decode<SqlEnvelope>(fixture["SqlEnvelope"].dump());
    EXPECT_EQ(sql.rowCount, 3);
    // The row count must hold before rows 0 to 2 are indexed below.
    ASSERT_EQ(sql.rows->size(), 3u);
    EXPECT_EQ((*sql.rows)[1].size(), 2u);
    // A null cell stays in its row as a JSON null, so later cells keep their column positions.
    // Compare the optional fields above, where a missing value leaves the optional empty.
    EXPECT_TRUE((*sql.rows)[1][1].isNull());
    EXPECT_EQ((*sql.rows)[2][1].scalarText(), "x/y");
    // Cells can be whole objects; this compares the structure, not a text form of it.
    EXPECT_EQ((*sql.rows)[0][2], JSONValue(JSONValue::Object{{"a", 1}}));
}

}  // namespace
}  // namespace talvo
