#include "platform/net/line_splitter.h"

#include <cstring>

namespace talvo::platform {

const char* LineSplitter::findBreak(const char* p, std::size_t n) {
    // memchr is vectorised; look for LF first since event streams mostly use it, then
    // check whether a CR comes earlier.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    const std::size_t span = lf ? static_cast<std::size_t>(lf - p) : n;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', span));
    return cr ? cr : lf;
}

}  // namespace talvo::platform
