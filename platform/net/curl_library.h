#pragma once
// libcurl's functions, taken from the library when the first request is sent. Linked, curl
// and what it brings (TLS, Kerberos, LDAP, SSH, RTMP: some fifteen libraries) would be mapped,
// bound and initialised at every start, before the first frame, though nothing is fetched
// then.
#include <curl/curl.h>

#include <string>

namespace talvo::platform {

struct CurlLibrary {
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_pause) easyPause = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_setopt) multiSetopt = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// The library, opened and initialised (curl_global_init) the first time it is asked for, from
// any thread; nullptr when it cannot be, and `why` then says why.
const CurlLibrary* curlLibrary(std::string* why = nullptr);

}  // namespace talvo::platform
