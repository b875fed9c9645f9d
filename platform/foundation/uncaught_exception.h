// The uncaught-exception handler: one function the process runs when an exception reaches
// the top of a thread with nobody to catch it, just before the process ends.
//
// For: crash capture that records what went wrong (name, reason, where it was raised) and
// then lets the process end as it would have. Not for: recovering; the process ends all the
// same once the handler returns.
// Rules:
//  - Setting a handler installs the process's terminate hook once; it stays. The handler gets
//    the exception as an ns::Exception with its call stack filled in (callStackSymbols, taken
//    where it was raised). A C++ exception of another type comes as its type's name
//    ("std::out_of_range") with what() as the reason.
//  - The handler runs once per process, on the thread that failed. After it returns, or when
//    it raises (a handler may re-raise the exception to end the process "as uncaught"), the
//    process ends the usual way: the platform's "*** Terminating app due to uncaught
//    exception" line, then the default terminate report and abort(). A second failure while
//    the handler runs, on any thread, ends the process at once rather than wait on it.
//  - With no handler set, or when the process is ended without an exception, nothing changes.
//  - Background threads, dispatch queues and operation queues catch and report what their
//    blocks throw, so those exceptions never get here; the main run loop passes them on to
//    whoever runs it, so one raised there and not caught ends the process through here.
#pragma once

#include "platform/foundation/object.h"

namespace ns {

using UncaughtExceptionHandler = void (*)(const Exception& exception);

// nullptr removes the handler.
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler getUncaughtExceptionHandler();

} // namespace ns
