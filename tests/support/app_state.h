// The process-wide state the screens' fixtures start every case from and leave behind: the
// application object, the order and courier stores, the user defaults, the registered model
// classes, the device's hardware address, the network's reachability and the platform's own look
// of bars and controllers (a launched application leaves the toolkit's look installed).
// Not for fixtures that launch the application through its delegate (they reset as it quits).
// Rules: call beginAppState() first in the fixture's constructor and endAppState() last in its
// destructor, after the client and the screens are gone.
#pragma once

namespace diru::testing {

// Empties the application, the stores and the defaults, registers the model classes, fixes
// the hardware address (so the device's id is the same every run) and makes the network reachable.
void beginAppState();
// Hides the tip window, forgets the fixed hardware address and empties the stores, the defaults
// and the application.
void endAppState();

} // namespace diru::testing
