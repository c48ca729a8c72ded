#pragma once
// Everything a screen of the view layer needs, in one include.
//
// How to write a screen
//
// - A screen is a struct with the fields its callers give it and a `body`. View state that
//   lives as long as the screen is on display goes in a nested `State`, taken as
//   `body(Context& c, State& s)`; the layer keeps it per identity across re-evaluations.
// - Holders come from the environment, one way only: `auto& chat = c.env<ChatStore>();`
//   (`c.envIf<T>()` where a holder may be absent). The app entry puts its one set of holders
//   there; a screen never keeps holder pointers in its fields and reads no singleton in `body`.
//   Reading a holder's field while `body` runs is what re-evaluates the screen when it changes.
// - `body` lists the screen's visible parts outermost first, one small function each, named
//   as the screen's description names the part (`modelChip`, `recentSection`, ...). Data
//   several parts share is computed once above the list, with a name.
// - Decisions (which card shows, what a tap does) live in small functions or holder
//   operations that tests call directly; the parts only arrange.
// - Looks come from the app's Theme: colours, `Theme::rounded(r)`, `Theme::capsule()` and
//   `Theme::surfaceWithHairline(...)` for the raised surfaces; a number used twice gets a
//   named constant with a one-line why.
// - Options by name: a call with several numbers or flags takes a struct with designated
//   initializers (`{.title = ..., .busy = busy}`).
// - Callbacks a screen keeps as a field are `ui::Action`s, so that two values of the screen
//   compare equal when they hold the same action and the layer can skip re-evaluating them.
// - Every text is an English and an Arabic literal side by side (`tr(lang, "Send", "إرسال")`);
//   leading and trailing mirror by themselves in right-to-left.
// - Tests drive screens with the harness (platform/ui/testing/harness.h) and write snapshots
//   in both languages, light and dark.
#include "platform/ui/action.h"
#include "platform/ui/binding.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/link.h"
#include "platform/ui/list.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/system_sheets.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"
