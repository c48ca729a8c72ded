/*
 * Instantiates the decoder for the login and asset list records.
 */
#include "TalvoChat/model/client_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::LoginResult)
TALVO_DECODABLE(talvo::AssetListEnvelope)
