#pragma once
// A shared library opened when it is first needed instead of at every start, and the
// functions taken from it. Each one the app links costs the loader time before main (mapping,
// relocation, the library's own constructors), so the large ones that only some screens use
// are opened on first use.
#include <string>
#include <vector>

namespace talvo::platform {

class SharedLibrary {
public:
    // Opens the first of `files` that loads: sonames ("libcurl.so.4", looked up the loader's
    // way) or absolute paths. Its symbols stay its own (they do not join the program's), and it
    // is never closed, so what it handed out stays valid for the process's life.
    static SharedLibrary open(const std::vector<std::string>& files);

    bool loaded() const { return handle_ != nullptr; }
    // Why it did not load, or why a function was missing; empty while all is well.
    const std::string& error() const { return error_; }

    // The function of that name, or nullptr (and the error says which) when the library has none.
    template <class Function>
    bool take(Function*& out, const char* name) {
        out = reinterpret_cast<Function*>(symbol(name));
        return out != nullptr;
    }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

// Says on the error output, with the program's name, that a feature is off because its
// library did not load ("TalvoChat: the camera is not available: ...").
void reportUnavailable(const std::string& feature, const std::string& why);

}  // namespace talvo::platform
