/*
 * Instantiates the decoder once for each billing, GitHub and MCP record, nested ones included, so
 * that decode<BillingRequestsEnvelope>(body) links from files that never include decoder.h.
 */
#include "TalvoChat/model/billing_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::BillingRequest)
TALVO_DECODABLE(talvo::BillingRequestsEnvelope)
TALVO_DECODABLE(talvo::PromoValidation)
TALVO_DECODABLE(talvo::CheckoutEnvelope)
TALVO_DECODABLE(talvo::GitHubModes)
TALVO_DECODABLE(talvo::GitHubStatus)
TALVO_DECODABLE(talvo::GitHubRepo)
TALVO_DECODABLE(talvo::GitHubReposEnvelope)
TALVO_DECODABLE(talvo::MCPConnection)
TALVO_DECODABLE(talvo::MCPConnectionsEnvelope)
TALVO_DECODABLE(talvo::MCPCreateEnvelope)
