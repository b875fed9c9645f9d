// What the display hands typed text to: the first responder when it takes text. That is the
// views layer's own key-input interface (text fields and text views implement it); committed
// text, including what an input method composed, arrives through insertText, Backspace as
// deleteBackward, Return as insertText("\n").
#pragma once

#include "platform/ui/keyboard.h"

namespace ui {

using TextInputClient = KeyInput;

} // namespace ui
