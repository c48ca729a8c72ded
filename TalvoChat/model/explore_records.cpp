/*
 * Applies the decoding macros to explore, profile and follower records, with the array form for
 * PublicFollower, which also supplies a rowIdentity.
 */
#include "TalvoChat/model/explore_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::ExploreViewer)
TALVO_DECODABLE(talvo::ExploreCounts)
TALVO_DECODABLE(talvo::ExploreItem)
TALVO_DECODABLE(talvo::ExploreEnvelope)
TALVO_DECODABLE(talvo::PublicProfile)
TALVO_DECODABLE(talvo::ProfileViewer)
TALVO_DECODABLE(talvo::ProfileProject)
TALVO_DECODABLE(talvo::ProfileViewEnvelope)
TALVO_DECODABLE_ARRAY(talvo::PublicFollower)
TALVO_DECODABLE(talvo::FollowersEnvelope)
