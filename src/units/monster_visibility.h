// Visibility: which cells the local team sees now and has ever seen.
#pragma once

void initialize_visibility_for_new_map();
