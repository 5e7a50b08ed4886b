// Markers: the placed things of a map (camera start, scenery, units, sound
// sources, models, projectiles, effects) read from the mesh and created in a
// fixed order of kinds when the map starts.
#pragma once

// Start-up.
void initialize_markers();

// New map, once the mesh is loaded: forgets the markers of the last map.
void reset_markers();

// New map: creates what every marker places, kind by kind.
void place_markers_for_new_map();
