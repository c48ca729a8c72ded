// The decoders of the account family's followed creators, devices and releases.
#include "TalvoChat/model/account_records.h"

#include "TalvoChat/model/text_decoder.h"

// One line per record, written outside the namespace and so with the talvo:: prefix. The remaining
// types of account_records.h are listed in account_records.cpp; a new record needs its line in
// just one of the two.
TALVO_DECODABLE(talvo::FollowedCreator)
TALVO_DECODABLE(talvo::FollowingEnvelope)
TALVO_DECODABLE(talvo::AccountDevice)
TALVO_DECODABLE(talvo::DevicesEnvelope)
TALVO_DECODABLE(talvo::DeviceApprovalDevice)
TALVO_DECODABLE(talvo::DeviceApproval)
TALVO_DECODABLE(talvo::DeviceApprovalEnvelope)
TALVO_DECODABLE(talvo::DeviceActionResult)
TALVO_DECODABLE(talvo::ReleaseAsset)
TALVO_DECODABLE(talvo::ReleaseInfo)
TALVO_DECODABLE(talvo::ReleaseArchive)
TALVO_DECODABLE(talvo::ReleasesEnvelope)
