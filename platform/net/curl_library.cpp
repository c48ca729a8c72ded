/*
 * Looks up libcurl's functions by name at run time and hands callers one shared table of pointers.
 * The first call to curlLibrary runs openCurl, and its outcome, table or error text, stays in a
 * static for later calls.
 */
#include "platform/net/curl_library.h"

#include "platform/system/shared_library.h"

namespace talvo::platform {
namespace {

// libcurl's soname has stayed the same since 2006 (version 7.16).
constexpr const char* curlFile = "libcurl.so.4";

// While `ready` is false, `functions` may be only partly filled and must not be handed out.
struct Opened {
    CurlLibrary functions;
    bool ready = false;
    std::string error;
};

Opened openCurl() {
    Opened out;
    SharedLibrary library = SharedLibrary::open({curlFile});
    CurlLibrary& f = out.functions;
    decltype(&curl_global_init) globalInit = nullptr;
    // The chain stops at the first failed lookup, leaving later pointers null, so one missing
    // function rejects the whole library.
    const bool complete = library.take(globalInit, "curl_global_init") && library.take(f.easyInit, "curl_easy_init") &&
                          library.take(f.easySetopt, "curl_easy_setopt") && library.take(f.easyPause, "curl_easy_pause") &&
                          library.take(f.easyCleanup, "curl_easy_cleanup") &&
                          library.take(f.easyStrerror, "curl_easy_strerror") && library.take(f.multiInit, "curl_multi_init") &&
                          library.take(f.multiSetopt, "curl_multi_setopt") &&
                          library.take(f.multiAddHandle, "curl_multi_add_handle") &&
                          library.take(f.multiRemoveHandle, "curl_multi_remove_handle") &&
                          library.take(f.multiSocketAction, "curl_multi_socket_action") &&
                          library.take(f.multiInfoRead, "curl_multi_info_read") &&
                          library.take(f.multiCleanup, "curl_multi_cleanup") &&
                          library.take(f.slistAppend, "curl_slist_append") &&
                          library.take(f.slistFreeAll, "curl_slist_free_all");
    if (!library.loaded() || !complete) {
        out.error = library.error();
        return out;
    }
    // Must succeed before the table is given out, since curl's other functions rely on this global
    // set-up.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        out.error = std::string(curlFile) + " could not be initialised";
        return out;
    }
    out.ready = true;
    return out;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string* why) {
    // Threads arriving together wait for a single initialisation. A failure is kept too: later
    // calls return nullptr without trying again.
    static const Opened opened = openCurl();
    if (!opened.ready && why) *why = opened.error;
    return opened.ready ? &opened.functions : nullptr;
}

}  // namespace talvo::platform
