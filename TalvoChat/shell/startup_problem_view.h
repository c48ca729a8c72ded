#pragma once
// What the app shows instead of itself when its data folder cannot be written: which
// folder and why, in the interface language, and a button that ends the app. Starting
// anyway would lose every chat and setting without a word.
#include <functional>
#include <string>
#include <system_error>

#include "platform/ui/view.h"

namespace talvo {

enum class ResolvedLanguage;

struct StartupProblemView {
    std::string folder;
    std::error_code why;
    std::function<void()> quit;

    ui::View body(ui::Context& c) const;

    // The window's message: the folder, why it cannot be written and what to do.
    static std::string message(const std::string& folder, const std::error_code& why, ResolvedLanguage language);
};

}  // namespace talvo
