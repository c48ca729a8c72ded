// Feeds arbitrary bytes to the record decoders, to JSONValue and to the conversation
// file's reader.
// Not part of the CMake build or ./test. Build and run with clang (libFuzzer):
//   fuzz/run [seconds]        (default 120; corpus kept in build-fuzz/corpus)
// Any exception other than DecodeError, a sanitizer report, a stack overflow,
// a broken round trip (of a value or of the conversations read), or a body that the
// text reader and nlohmann read differently is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/decoder.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/row_key.h"
#include "TalvoChat/model/studio_records.h"
#include "TalvoChat/model/workspace_records.h"

namespace {

template <class R, class Then>
void tryDecode(std::string_view text, Then then) {
    try {
        then(talvo::decode<R>(text));
    } catch (const talvo::DecodeError&) {
    }
}

template <class R>
void tryDecode(std::string_view text) {
    tryDecode<R>(text, [](const R&) {});
}

void check(bool ok) {
    if (!ok) std::abort();
}

void exercise(const talvo::JSONValue& v) {
    (void)v.scalarText();
    (void)v.intValue();
    (void)v.isEmpty();
    (void)v.previewText();
    (void)v["id"];
    check(v.hash() == v.hash());
    check(v == v);  // numbers from JSON are finite, so every value equals itself
    // Both text forms read back as the same value.
    const auto compact = v.encode();
    check(compact.has_value());
    check(talvo::decode<talvo::JSONValue>(*compact) == v);
    check(talvo::decode<talvo::JSONValue>(v.prettyText()) == v);
}

// Both readers give the same value, or both refuse the body.
void compareReaders(std::string_view text) {
    std::optional<talvo::JSONValue> viaText, viaNlohmann;
    try {
        viaText = talvo::decode<talvo::JSONValue>(text);
    } catch (const talvo::DecodeError&) {
    }
    try {
        viaNlohmann = talvo::fromNlohmann(talvo::parseAnswer(text, "JSONValue"));
    } catch (const talvo::DecodeError&) {
    }
    check(viaText.has_value() == viaNlohmann.has_value());
    if (viaText) check(*viaText == *viaNlohmann);
}

// Conversations read from a file are written back and read again as the same.
void conversations(std::string_view text) {
    const auto read = talvo::decodeConversations(text);
    if (!read) return;
    const auto written = talvo::encodeConversations(*read);
    check(written.has_value());
    const auto again = talvo::decodeConversations(*written);
    check(again.has_value() && *again == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareReaders(text);
    conversations(text);
    tryDecode<talvo::JSONValue>(text, exercise);
    tryDecode<talvo::AccountEnvelope>(text, [](const talvo::AccountEnvelope& a) { (void)a.account.preferredName(); });
    tryDecode<talvo::ReleaseInfo>(text);
    tryDecode<talvo::ExploreEnvelope>(text);
    tryDecode<talvo::PublicProjectEnvelope>(text);
    tryDecode<talvo::ProjectListEnvelope>(text, [](const talvo::ProjectListEnvelope& p) {
        if (p.projects)
            for (const auto& s : *p.projects) check(s == s && s.hash() == s.hash());
    });
    tryDecode<talvo::SiteEnvelope>(text);
    tryDecode<talvo::WorkspaceEnvelope>(text, [](const talvo::WorkspaceEnvelope& w) {
        if (w.chat && w.chat->messages) (void)talvo::rowKeys(*w.chat->messages);
    });
    tryDecode<talvo::DataSummaryEnvelope>(text);
    tryDecode<talvo::SqlEnvelope>(text);
    tryDecode<talvo::StudioThreadEnvelope>(text, [](const talvo::StudioThreadEnvelope& t) {
        if (t.thread) {
            if (auto q = t.thread->pendingQuestion()) (void)q->id();
            (void)talvo::StudioTaskInfo::from(t.thread->task);
        }
        if (t.messages) (void)talvo::rowKeys(*t.messages);
    });
    tryDecode<talvo::EmployeeDetailEnvelope>(text, [](const talvo::EmployeeDetailEnvelope& e) {
        if (e.shifts) (void)talvo::rowKeys(*e.shifts);
    });
    tryDecode<talvo::AdminUsersEnvelope>(text);
    tryDecode<talvo::InvitesEnvelope>(text);
    try {
        (void)talvo::decodeArray<talvo::ProjectSummary>(text);
    } catch (const talvo::DecodeError&) {
    }
    return 0;
}
