#include "shapes/collection_references.h"

void register_collection_reference_definitions() {  }
definition_group* get_collection_reference_group() { return nullptr; }
int16_t load_collection_reference(tag) { return -1; }
const collection_reference_definition* get_collection_reference(int16_t) { return nullptr; }
int16_t instantiate_collection_reference(tag, const rgb_color*, const rgb_color*, bool) { return -1; }
int16_t find_collection_reference_permutation(int16_t, int16_t) { return -1; }
