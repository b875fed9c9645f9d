// ui::testing typing: keys into text inputs, as a person types on the keyboard.
//
// A view is first tapped (through hit-testing, so a covered field is missed as it would be),
// then each character goes to the first responder's insertText; "\n" is the return key and
// "\b" the delete key. Needs a ui::testing::Session.
#pragma once

#include <string_view>

namespace ui {
class View;
}

namespace ui::testing {

// Types into the first responder; false when it takes no typing.
bool type(std::string_view text);
// Taps the view, then types; false when the tap did not make a text input first responder.
bool type(const View& view, std::string_view text);

} // namespace ui::testing
