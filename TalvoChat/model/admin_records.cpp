/*
 * Supplies the shown name of a user and the identity of an invitation, and lists the admin records
 * for decoding.
 */
#include "TalvoChat/model/admin_records.h"

#include "TalvoChat/model/text_decoder.h"

namespace talvo {

std::string AdminUser::displayName() const {
    // Present names count even when empty; nothing is trimmed.
    std::string joined;
    if (firstName) joined = *firstName;
    // The separator depends on presence: "Lee" alone stays "Lee", but an empty first name gives "
    // Lee".
    if (lastName) joined += (firstName ? " " : "") + *lastName;
    return joined.empty() ? email : joined;
}

const std::string& Invite::id() const {
    // Presence decides, not content, so an empty e-mail is still returned. The reference points
    // into this Invite and must not outlive it.
    if (email) return *email;
    if (accountEmail) return *accountEmail;
    return fallbackId;
}

}  // namespace talvo


// AdminUser is the one record here listed through the array form.
TALVO_DECODABLE(talvo::SystemAlert)
TALVO_DECODABLE(talvo::AlertsEnvelope)
TALVO_DECODABLE(talvo::ProjectReport)
TALVO_DECODABLE(talvo::AdminProject)
TALVO_DECODABLE(talvo::AdminProjectsEnvelope)
TALVO_DECODABLE_ARRAY(talvo::AdminUser)
TALVO_DECODABLE(talvo::AdminUsersEnvelope)
TALVO_DECODABLE(talvo::Invite)
TALVO_DECODABLE(talvo::InvitesEnvelope)
TALVO_DECODABLE(talvo::Promo)
TALVO_DECODABLE(talvo::PromosEnvelope)
TALVO_DECODABLE(talvo::BoolEnvelope)
