// Fonts and text drawing: the "font" group and the text drawn with it.
#pragma once

// Start-up: registers the "font" group.
void register_fonts();
void initialize_fonts_for_new_map();
void dispose_fonts_for_map();
