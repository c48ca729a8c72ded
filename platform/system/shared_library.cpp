/*
 * Loads a library at run time from a list of candidates and looks up functions in it by name.
 * Failures are gathered as text in error_, joined by "; ", and not thrown.
 */
#include "platform/system/shared_library.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

namespace talvo::platform {

SharedLibrary SharedLibrary::open(const std::vector<std::string>& files) {
    SharedLibrary library;
    for (const std::string& file : files) {
        // RTLD_NOW resolves the library's undefined symbols here, so one that cannot be resolved
        // fails the open and not a later call.
        library.handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library.handle_) {
            // One candidate loaded, so the failures of those before it no longer count.
            library.error_.clear();
            return library;
        }
        const char* why = ::dlerror();
        if (!library.error_.empty()) library.error_ += "; ";
        library.error_ += why ? std::string(why) : file + " could not be loaded";
    }
    if (files.empty()) library.error_ = "no library named";
    return library;
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found) {
        // Missing names add up, so one message can list several functions.
        if (!error_.empty()) error_ += "; ";
        error_ += std::string("no ") + name + " in the library";
    }
    return found;
}

void reportUnavailable(const std::string& feature, const std::string& why) {
    std::fprintf(stderr, "%s: %s is not available: %s\n", program_invocation_short_name, feature.c_str(), why.c_str());
}

}  // namespace talvo::platform
