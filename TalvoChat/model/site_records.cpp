// The decoders of a project's site, domains and users.
#include "TalvoChat/model/project_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::SiteEnvelope::SiteState)
TALVO_DECODABLE(talvo::SiteEnvelope::RuntimeState)
TALVO_DECODABLE(talvo::SiteEnvelope::SiteFile)
TALVO_DECODABLE(talvo::SiteEnvelope)
TALVO_DECODABLE(talvo::ProjectDomain)
TALVO_DECODABLE(talvo::DomainEnvelope)
TALVO_DECODABLE(talvo::ProjectUser)
TALVO_DECODABLE(talvo::ProjectUsersEnvelope)
