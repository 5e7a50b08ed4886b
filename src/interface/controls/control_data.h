// Finding and making the private data of the standard kinds: every kind's
// record starts with a signature word, so a control of another kind (or an
// id the dialog does not have) is told apart before its data is touched.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/memory_blocks.h"
#include "interface/dialogs.h"

// The control's private data when it is of the kind with that signature.
template <typename data_type>
data_type* find_kind_data(dialog_record* dialog, int16_t id, uint32_t signature)
{
    void* data = get_dialog_control_data(dialog, id);
    if (!data || get_block_size(data) < static_cast<int64_t>(sizeof(data_type)))
        return nullptr;
    auto* kind = static_cast<data_type*>(data);
    return kind->signature == signature ? kind : nullptr;
}

// Cleared; null when out of memory.
template <typename data_type>
data_type* new_kind_data()
{
    auto* data = static_cast<data_type*>(allocate_block(sizeof(data_type)));
    if (data)
        std::memset(static_cast<void*>(data), 0, sizeof(data_type));
    return data;
}
