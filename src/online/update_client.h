// The updater of the online service: it fetches what the service offers and
// tells the service which version runs here. Main thread only.
#pragma once

#include <cstdint>

// Runs the updater against the server the service named.
void run_update_client(int32_t size, uint32_t address, int16_t port);

// The version the updater reports to the service.
int32_t get_update_application_version();
