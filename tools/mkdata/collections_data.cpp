// Artwork tags of the demo installation go in through here, so that each
// lands in the base file of its group's kind like every other tag.
#include "collection_writer.h"
#include "demo_data.h"

bool add_demo_collection(tag tag_id, const char* name, const written_collection& collection)
{
    std::vector<uint8_t> bytes = write_collection(collection);
    return add_demo_tag('.256', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool add_demo_collection_reference(tag tag_id, const char* name,
                                   const std::vector<uint8_t>& reference)
{
    return add_demo_tag('core', tag_id, name, reference.data(),
                        static_cast<int32_t>(reference.size()));
}
