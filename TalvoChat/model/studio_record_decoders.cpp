// The decoders of the studio family's records.
#include "TalvoChat/model/studio_records.h"

#include "TalvoChat/model/text_decoder.h"

// StudioOption and StudioMessage take the array form of the macro; they are the elements of the
// options list in StudioAssistantQuestion and the messages list in StudioThreadEnvelope.
TALVO_DECODABLE(talvo::StudioThreadSummary)
TALVO_DECODABLE(talvo::DesignCard)
TALVO_DECODABLE_ARRAY(talvo::StudioOption)
TALVO_DECODABLE(talvo::StudioAssistantQuestion)
TALVO_DECODABLE(talvo::StudioTaskInfo)
TALVO_DECODABLE(talvo::StudioThread)
TALVO_DECODABLE(talvo::StudioMember)
TALVO_DECODABLE(talvo::StudioImageRef)
TALVO_DECODABLE_ARRAY(talvo::StudioMessage)
TALVO_DECODABLE(talvo::ThreadsEnvelope)
TALVO_DECODABLE(talvo::StudioThreadEnvelope)
