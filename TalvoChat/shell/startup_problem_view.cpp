/*
 * Shows a full-window notice that the data folder cannot be written, with a Quit button that runs
 * the caller's `quit`. body picks the language and calls message, which puts the folder and the
 * text from reasonText into one sentence.
 */
#include "TalvoChat/shell/startup_problem_view.h"

#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/bidi.h"

#include <cerrno>

namespace talvo {

using namespace ui;

namespace {

// The system's reason in the user's words; an unusual one in the system's own.
std::string reasonText(const std::error_code& why, ResolvedLanguage lang) {
    if (why == std::errc::read_only_file_system) return tr(lang, "it is on a read-only disk", "فهو على قرص للقراءة فقط");
    // EDQUOT, an exceeded disk quota, has no std::errc name, so its raw number is compared; to the
    // user it amounts to a full disk.
    if (why == std::errc::no_space_on_device || why.value() == EDQUOT) return tr(lang, "the disk is full", "القرص ممتلئ");
    if (why == std::errc::permission_denied || why == std::errc::operation_not_permitted)
        return tr(lang, "you may not write in it", "لا يُسمح لك بالكتابة فيه");
    // The system's text may not be in the interface language, so it is wrapped as a left-to-right
    // run to keep its order inside an Arabic sentence.
    return leftToRightRun(why.message());
}

}  // namespace

std::string StartupProblemView::message(const std::string& folder, const std::error_code& why, ResolvedLanguage lang) {
    // Both sentences are built before tr picks one, each with the reason already in `lang`.
    return tr(lang,
              "TalvoChat keeps your chats and settings in " + leftToRightRun(folder) + ", and that folder can't be written: " +
                  reasonText(why, lang) + ". Make it writable or free some space, then start TalvoChat again.",
              "يحفظ التطبيق محادثاتك وإعداداتك في " + leftToRightRun(folder) + "، ولا يمكن الكتابة في هذا المجلد: " +
                  reasonText(why, lang) + ". اجعله قابلًا للكتابة أو أفرغ بعض المساحة، ثم شغّل التطبيق مجددًا.");
}

View StartupProblemView::body(Context& c) const {
    // Only the exact code "ar" selects Arabic; any other value gives English.
    const ResolvedLanguage lang = c.language() == "ar" ? ResolvedLanguage::arabic : ResolvedLanguage::english;
    return VStack(HAlign::center, 16, {
               Spacer(),
               Image(Symbol{"exclamationmark.triangle.fill"}).font(Font::system(34)).foregroundStyle(Theme::danger),
               Text(tr(lang, "TalvoChat can't start", "تعذّر تشغيل التطبيق"))
                   .font(Font::system(20, Weight::bold, Design::rounded)),
               View(TalvoErrorBanner{message(folder, why, lang), {}}).accessibilityIdentifier("startup.problem"),
               View(TalvoPrimaryButton{.title = tr(lang, "Quit", "إنهاء"), .icon = std::nullopt, .loading = false, .enabled = true, .action = quit}).accessibilityIdentifier("startup.quit"),
               Spacer(),
           })
        .padding(Edges::horizontal, 24)
        .frame({.maxWidth = Infinity, .maxHeight = Infinity})
        .background(Fill(Theme::background).ignoresSafeArea());
}

}  // namespace talvo
