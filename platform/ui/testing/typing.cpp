#include "platform/ui/testing/typing.h"

#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"

#include <memory>

namespace ui::testing {

namespace {

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool type(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        // Looked up for every key: a key (return) may move the first responder.
        auto responder = Responder::currentFirstResponder();
        auto input = std::dynamic_pointer_cast<KeyInput>(responder);
        if (!input)
            return false;
        size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string_view key = text.substr(i, length);
        if (key == "\b")
            input->deleteBackward();
        else
            input->insertText(std::string(key));
        i += length;
    }
    return true;
}

bool type(const View& view, std::string_view text)
{
    tap(view);
    auto input = std::dynamic_pointer_cast<KeyInput>(Responder::currentFirstResponder());
    auto asView = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    if (!input || !asView || !asView->isDescendantOfView(&view))
        return false;
    return type(text);
}

} // namespace ui::testing
