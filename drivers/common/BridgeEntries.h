// The driver entries every bridge module answers the same way, through the
// module's own table of applications. BridgeEntries.cpp is compiled into each
// module (the drivers_entries object library), so each module keeps a table
// of its own; the module's CapiEntries.cpp adds the entries that tell what the
// line is and how it starts.
#ifndef RINGTRAK_DRIVERS_BRIDGE_ENTRIES_H
#define RINGTRAK_DRIVERS_BRIDGE_ENTRIES_H

#include "drivers/common/ApplicationTable.h"

// An entry of the driver interface, the only symbols that leave a module.
#define DRIVER_ENTRY extern "C" __attribute__((visibility("default")))

namespace bridge {

// This module's applications, made on first use.
ApplicationTable& moduleApplications();

} // namespace bridge

#endif
