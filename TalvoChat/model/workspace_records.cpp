/*
 * Applies TALVO_DECODABLE once to each record struct of workspace_records.h, nested records before
 * their holders: AgentMessage, then WorkspaceChat, then WorkspaceEnvelope. A record added there
 * gets its line here.
 */
#include "TalvoChat/model/workspace_records.h"

#include "TalvoChat/model/text_decoder.h"

TALVO_DECODABLE(talvo::WorkspaceProject)
TALVO_DECODABLE(talvo::WorkspaceStats)
TALVO_DECODABLE(talvo::WorkspaceFileNode)
TALVO_DECODABLE(talvo::AgentMessage)
TALVO_DECODABLE(talvo::WorkspaceModel)
TALVO_DECODABLE(talvo::WorkspaceJob)
TALVO_DECODABLE(talvo::WorkspaceChat)
TALVO_DECODABLE(talvo::WorkspaceEnvelope)
TALVO_DECODABLE(talvo::JobsEnvelope)
TALVO_DECODABLE(talvo::JobEnvelope)
TALVO_DECODABLE(talvo::WorkspaceFile)
TALVO_DECODABLE(talvo::WorkspaceFileEnvelope)
