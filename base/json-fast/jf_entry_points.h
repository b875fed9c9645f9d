// The fast JSON library behind the process-wide JSON entry points of strings, data, arrays and
// dictionaries (platform/foundation/json_entry_points.h).
#pragma once

#include "base/json-fast/jf_dialect.h"

#include "platform/foundation/json_entry_points.h"

namespace base::jsonfast {

// The entry points as a library built on this one answers them: its decoder and encoder.
ns::json::EntryPoints entryPointsFor(const JFDialect& dialect);
// Installs the foundation library's own; a library installed after it replaces them.
void installProcessEntryPoints();

} // namespace base::jsonfast
