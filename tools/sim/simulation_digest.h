// The digest of the simulated world: a CRC-32 of the simulation state written
// big-endian field by field, so that equal worlds give equal digests on every
// machine and in every run. Only what the ticks change goes in, never real
// time. Each module that adds state to the world adds its fields here.
#pragma once

#include <cstdint>

uint32_t compute_simulation_digest();
