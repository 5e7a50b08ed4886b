// The table of map-action procedures by four-character tag and the
// interface each procedure implements; the map-action start-up checks it.
#pragma once

// Start-up: no two rows of the table may carry the same tag.
void verify_action_procs();
