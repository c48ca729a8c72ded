// The decoders of the explore family's public projects, comments and social answers.
#include "TalvoChat/model/explore_records.h"

#include "TalvoChat/model/text_decoder.h"

// The macros stand outside any namespace, so each record is named in full. SocialProject,
// SocialViewer and SocialCounts are nested types and need the name of SocialEnvelope as well.
TALVO_DECODABLE_ARRAY(talvo::PublicFile)
TALVO_DECODABLE(talvo::PublicProject)
TALVO_DECODABLE(talvo::PublicCreator)
TALVO_DECODABLE(talvo::PublicSocial)
TALVO_DECODABLE(talvo::PublicViewer)
TALVO_DECODABLE(talvo::CommentAuthor)
TALVO_DECODABLE(talvo::ProjectComment)
TALVO_DECODABLE(talvo::PublicProjectEnvelope)
TALVO_DECODABLE(talvo::SocialEnvelope::SocialProject)
TALVO_DECODABLE(talvo::SocialEnvelope::SocialViewer)
TALVO_DECODABLE(talvo::SocialEnvelope::SocialCounts)
TALVO_DECODABLE(talvo::SocialEnvelope)
TALVO_DECODABLE(talvo::FollowResult)
