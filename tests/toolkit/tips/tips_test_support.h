// What the tip tests share: picture folders, an empty bundle, and timing on the virtual clock.
#pragma once

#include "platform/ui/testing/driver.h"

#include <functional>

namespace tips_testing {

// Points the picture comparisons at this suite's folders.
void usePictureFolders();

// Steps the session's clock a hundredth of a second at a time until `done` holds, and answers
// how long that took; -1 when it did not happen within `limit` seconds.
double secondsUntil(const std::function<bool()>& done, double limit);

} // namespace tips_testing
