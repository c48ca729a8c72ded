#pragma once
// The pieces the computer tab and the workspace pages are built of, and the helpers they
// share. Internal to the workspace screens.
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/system/haptics.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class ComputerStore;

// The resolved interface language of the screen.
ResolvedLanguage workspaceLanguage(ui::Context& c);
// A haptic, only while the haptics setting is on.
void workspaceHaptic(const AppSettings& settings, platform::Haptic haptic);

// Code, paths and commands run left to right in both languages.
ui::View leftToRight(ui::View v);
// A monospaced system font.
ui::Font mono(double size, ui::Weight weight = ui::Weight::regular);

// A page's content while it loads: a small spinner over what is being read.
ui::View loadingState(const std::string& text);
// A page's content after a failed load: the symbol, the failure's text and Retry.
ui::View failedState(ResolvedLanguage lang, const std::string& symbol, double symbolSize, const std::string& message,
                     std::function<void()> retry);

// The onboarding page shown while no computer is paired.
ui::View computerOnboarding(ui::Context& c, ui::Binding<bool> showScanner);
// The two screens of a paired computer without a status: while its status is asked for,
// and when it has not answered.
ui::View reachingScreen(ui::Context& c);
ui::View unreachableScreen(ui::Context& c);

// The dashboard's header card, inline unreachable card and warning line.
ui::View computerHeaderCard(ui::Context& c, const ComputerStatus& status, ui::Binding<bool> showDisconnect);
ui::View inlineUnreachableCard(ui::Context& c);
ui::View commandWarningLine(ui::Context& c);

// The four system tiles in their two-column grid.
ui::View systemInfoGrid(ui::Context& c, const ComputerStatus& status);

// The workspace section of the dashboard.
ui::View workspaceListSection(ui::Context& c, ui::Binding<std::string> query,
                              ui::Binding<std::optional<RemoteWorkspace>> selected);

}  // namespace talvo
