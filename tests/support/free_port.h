// A loopback TCP port nobody listens on at the moment of asking, for tests
// whose servers need a number known beforehand.
#pragma once

int free_local_port();
