#pragma once
// What the endpoint operations of TalvoAppAPI share. The operations are spread over
// several files by family, so that no one file builds every answer's task; outside
// values that go into a path are PathValue parts, encoded as one segment when the
// request is built. Included only by the service's endpoint files.
#include "TalvoChat/service/talvo_app_api.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace talvo::endpoints {

using P = PathValue;

inline JSONObject object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONObject(members);
}

inline QueryItems optionalItem(QueryItems items, const char* name, const std::string& value) {
    if (!value.empty()) items.emplace_back(name, value);
    return items;
}

}  // namespace talvo::endpoints
