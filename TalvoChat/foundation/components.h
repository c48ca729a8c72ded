#pragma once
// The shared interface kit in one include.
#include "TalvoChat/foundation/action_components.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/page_components.h"
#include "TalvoChat/foundation/segmented_avatar.h"
#include "TalvoChat/foundation/status_components.h"
#include "TalvoChat/foundation/share_sheet.h"
#include "TalvoChat/foundation/input_components.h"
