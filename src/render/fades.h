// Colour fades: screen fades between the world's and the interface's colour
// tables.
#pragma once

// Start-up.
void initialize_fades();
