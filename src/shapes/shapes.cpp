#include "shapes/shapes.h"

void initialize_shapes() {  }
void initialize_shapes_for_new_map(bool) {  }
void dispose_shapes_for_map() {  }
bool shapes_active() { return false; }
