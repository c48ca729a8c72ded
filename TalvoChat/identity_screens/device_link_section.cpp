/*
 * Builds the settings block for linking the phone from the DeviceAuth and AppSettings found in the
 * view context. The body reads the linked flag, account email and last error, then assembles a
 * header row, the rows for the linked or the unlinked case, and an error row if needed. Unlinking
 * goes straight to DeviceAuth, while linking only sets a flag in State that presents
 * AccountLinkSheet. The result of either is read back from DeviceAuth when the body runs again.
 */
#include "TalvoChat/identity_screens/device_link_section.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity_screens/account_link_view.h"
#include "platform/ui/binding.h"
#include "platform/ui/link.h"
#include "platform/ui/presentation.h"
#include "talvo_build_config.h"

namespace talvo {

using namespace ui;

// The parts are joined as they stand, so the build-time base must not end in a slash, or the path
// would begin with two.
std::string DeviceLinkSection::devicesPageURL() { return std::string(TALVO_DEFAULT_WEB_BASE_URL) + "/dashboard/devices"; }

View DeviceLinkSection::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& device = c.env<DeviceAuth>();
    const ResolvedLanguage lang = resolved(settings.language());
    const bool linked = device.linked();
    const std::optional<std::string> accountEmail = device.accountEmail();
    const std::optional<std::string> lastError = device.lastError();
    // The button actions run after this call has returned, so they capture these pointers by value
    // instead of references to locals. The objects behind them must outlive the buttons.
    DeviceAuth* auth = &device;
    State* state = &s;

    std::vector<View> header{
        Image(Symbol{linked ? "checkmark.shield.fill" : "person.crop.circle.badge.checkmark"})
            .font(Font::system(13))
            .foregroundStyle(linked ? Theme::success : Theme::accent),
        Text(linked ? tr(lang, "This device is linked", "هذا الجهاز مرتبط") : tr(lang, "Link your device", "اربط جهازك بحسابك"))
            .font(Font::system(13, Weight::medium)),
        Spacer(),
    };
    // Has to come after the Spacer, which pushes this badge to the trailing edge.
    if (linked)
        header.push_back(Text(tr(lang, "Linked", "مرتبط"))
                             .font(Font::system(10.5, Weight::semibold))
                             .foregroundStyle(Theme::success));

    std::vector<View> rows{HStack(VAlign::center, 8, std::move(header))};
    if (linked) {
        rows.push_back(Text(accountEmail.value_or(""))
                           .font(Font::system(11.5, Weight::regular, Design::monospaced))
                           .foregroundStyle(Hierarchy::secondary)
                           .textSelection(TextSelection::enabled)
                           .accessibilityIdentifier("deviceLink.email"));
        rows.push_back(HStack(VAlign::center, {
            Button(tr(lang, "Unlink", "إلغاء الربط"), [auth] { auth->unlink(); }, ButtonRole::destructive)
                .font(Font::system(12.5))
                .accessibilityIdentifier("deviceLink.unlink"),
            Spacer(),
            Link(tr(lang, "Manage devices", "إدارة الأجهزة"), devicesPageURL()).font(Font::system(11.5)),
        }));
    } else {
        rows.push_back(Text(tr(lang, "Sign in with email and a code, or open the link page like desktop.",
                               "ادخل بالبريد والرمز، أو افتح صفحة الربط مثل نسخة سطح المكتب."))
                           .font(Font::system(11))
                           .foregroundStyle(Hierarchy::secondary));
        rows.push_back(Button(HStack(VAlign::center, 6, {
                                  Image(Symbol{"envelope.fill"}),
                                  Text(tr(lang, "Sign in and link", "دخول وربط الجهاز")),
                              })
                                  .font(Font::system(12.5, Weight::semibold))
                                  .foregroundStyle(Color::white)
                                  .padding(Edges::horizontal, 14)
                                  .frame({.height = 36})
                                  .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::accentGradient())),
                              [state] { state->showLinkSheet = true; })
                           .buttonStyle(TalvoPressStyle{.scale = 0.97})
                           .accessibilityIdentifier("deviceLink.link"));
    }
    // Stands outside the linked branch, so an error shows in both states, for instance below the
    // Unlink button. An empty string counts as no error; otherwise the stack would gain a blank
    // row.
    if (lastError && !lastError->empty())
        rows.push_back(Text(*lastError)
                           .font(Font::system(11))
                           .foregroundStyle(Theme::danger)
                           .accessibilityIdentifier("deviceLink.error"));

    // The sheet hangs on the whole stack and not on the link button, because that button leaves
    // the rows as soon as the device is linked.
    return VStack(HAlign::leading, 10, std::move(rows))
        .padding(Edges::vertical, 6)
        .sheet(Binding<bool>::to(s.showLinkSheet), [] {
            return View(AccountLinkSheet{})
                .presentationDetents({PresentationDetent::large})
                .presentationDragIndicator(Visibility::visible);
        });
}

}  // namespace talvo
