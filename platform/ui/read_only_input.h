#pragma once
// A text field or editor that shows its text as an editable one does (primary colour, focus,
// selection, copy) and refuses every change: typing, paste, cut, undo, redo, the input method.
// Unlike `.disabled`, which greys the text out and takes no focus.
#include "platform/ui/view.h"

namespace talvo::ui {

View readOnlyInput(const View& field, bool readOnly = true);

}  // namespace talvo::ui
