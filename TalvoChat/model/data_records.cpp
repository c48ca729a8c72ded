/*
 * Instantiates the decoder for the project data records, so decode<SqlEnvelope>(body) links
 * without its caller including decoder.h.
 */
#include "TalvoChat/model/data_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::DataCollection)
TALVO_DECODABLE(talvo::DataUsage)
TALVO_DECODABLE(talvo::DataLimits)
TALVO_DECODABLE(talvo::DataConfig)
TALVO_DECODABLE(talvo::DataSummaryEnvelope)
TALVO_DECODABLE(talvo::DataDocument)
TALVO_DECODABLE(talvo::DocumentsEnvelope)
TALVO_DECODABLE(talvo::SqlEnvelope)
