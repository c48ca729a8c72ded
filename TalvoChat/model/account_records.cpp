/*
 * Works out the name to show for an account and lists the first ten records of the header for
 * decoding. Names are trimmed on copies, so the record keeps them as received.
 */
#include "TalvoChat/model/account_records.h"

#include "TalvoChat/model/text_decoder.h"

namespace talvo {

namespace {
std::string trimmed(const std::string& s) {
    // White space and line breaks, as the profile form may leave them.
    const char* blank = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(blank);
    // Blank or empty input ends here; substr with npos would throw std::out_of_range.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}
}  // namespace

std::string AccountRecord::preferredName() const {
    const std::string first = firstName ? trimmed(*firstName) : std::string();
    const std::string last = lastName ? trimmed(*lastName) : std::string();
    std::string joined = first;
    // The space goes in only between two names: " Ana " and "Lee" give "Ana Lee", "Lee" alone
    // gives "Lee".
    if (!last.empty()) joined += (joined.empty() ? "" : " ") + last;
    if (!joined.empty()) return joined;
    if (displayName && !displayName->empty()) return *displayName;
    if (username && !username->empty()) return "@" + *username;
    return email;
}

}  // namespace talvo


TALVO_DECODABLE(talvo::AuditEntry)
TALVO_DECODABLE(talvo::AccountFlags)
TALVO_DECODABLE(talvo::AccountRecord)
TALVO_DECODABLE(talvo::AccountEnvelope)
TALVO_DECODABLE(talvo::Usage30d)
TALVO_DECODABLE(talvo::Plan)
TALVO_DECODABLE(talvo::CreditsResponse)
TALVO_DECODABLE(talvo::ProfileRecord)
TALVO_DECODABLE(talvo::ProfileEnvelope)
TALVO_DECODABLE(talvo::AccountKeyEnvelope)
