/*
 * Applies TALVO_DECODABLE once to each record type declared in design_records.h, the nested ones
 * as well as the envelopes that hold them.
 */
#include "TalvoChat/model/design_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::DesignSummary)
TALVO_DECODABLE(talvo::DesignsEnvelope)
TALVO_DECODABLE(talvo::DesignEnvelope)
TALVO_DECODABLE(talvo::BrandKit)
TALVO_DECODABLE(talvo::BrandKitsEnvelope)
TALVO_DECODABLE(talvo::BrandKitEnvelope)
TALVO_DECODABLE(talvo::ImageCreditCosts)
TALVO_DECODABLE(talvo::ImageStatusEnvelope)
TALVO_DECODABLE(talvo::ImageChargedCredits)
TALVO_DECODABLE(talvo::ImageGenerationEnvelope)
