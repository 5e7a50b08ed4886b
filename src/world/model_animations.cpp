/*
 * Loads definitions of animated scenery and plays them by swapping models. Postprocessing checks a
 * definition, reads its shadow maps into a block kept per slot and resolves its models and sounds.
 * An animation then refers to its definition by index, and set_model_animation_frame is the one
 * place that changes its frame, whether called from the tick update, on creation or from
 * elsewhere. Each animation also owns a copy of the landscape's shadow texels, which
 * get_model_animation_shadow_state hands out along with the maps. Both kinds of block are freed by
 * dispose_model_animations, which must run before the arrays are emptied for another map.
 */
#include "world/model_animations.h"

#include <algorithm>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"
#include "world/projectiles.h"

static constexpr const char* model_animation_definitions_source = "model_animation_definitions";
static constexpr const char* model_animations_source = "model_animations";

// A shadow texel covers 64 world units; an LOD word 2 × 2 cells.
static constexpr int32_t shadow_texel_shift = 6;
static constexpr int32_t lod_word_shift = 10;

// The codes must cover the structure byte for byte, in order: 8 + 31 × 16 + 444 + 8 + 4 + 12 + 40
// + 12 = 1024. A field added or resized there needs the same change here. The run-time indexes are
// swapped along with the rest, which does not matter because postprocessing overwrites them.
static const byte_swap_code model_animation_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte,                                    // flags, frame count, ticks
    _begin_bs_array, maximum_model_animation_frames,
    _4byte, _4byte, _2byte, _2byte, 4, _end_bs_array,          // frames
    444,                                                       // raw
    _2byte, _2byte, _2byte, 2,                                 // shadow map width, height, stride
    _2byte, _2byte,                                            // shadow map offsets
    _4byte, _4byte, _2byte, _2byte,                            // sounds
    40,                                                        // raw
    _4byte, _4byte, 4,                                         // shadow maps
    _end_bs_array};

const byte_swap_definition model_animation_definition_byte_swap = {
    "model animation definition", sizeof(model_animation_definition),
    model_animation_definition_codes};

definition_group model_animation_definition_group = {
    .name = "model animation",
    .group_code = 'anim',
    .version = 1,
    .maximum_count = maximum_model_animation_definitions_per_map,
    .definition_size = sizeof(model_animation_definition),
    .postprocess = postprocess_model_animation_definition,
    .convert = nullptr,
    .default_definition = nullptr,
    .byte_swap = &model_animation_definition_byte_swap};

static data_array model_animation_array = {"model animation", maximum_model_animations_per_map,
                                           sizeof(model_animation_data), 0, {}, nullptr, nullptr};

// Each slot's shadow maps: a 4-byte slot cannot hold their address.
static uint8_t* model_animation_shadow_maps[maximum_model_animation_definitions_per_map];

// ---- Definitions ----

static int32_t get_shadow_map_size(const model_animation_definition* definition)
{
    // Bytes in one frame's map, padding included: 32 rows with a stride of 64 give 2048. The
    // product of two int16 values fits in 32 bits.
    return int32_t{definition->shadow_map_height} * definition->shadow_map_stride;
}

// The reason a definition is unusable, or null. 'anim' tags come from plug-ins:
// frames are read from a table of 31 and the maps are addressed by these
// fields.
static const char* find_model_animation_fault(const model_animation_definition* definition,
                                              int32_t tag_index)
{
    tag_info info;
    // Checked first because the later size test multiplies by the count, and because other code
    // indexes frames with any number below it.
    if (definition->frame_count < 1 || definition->frame_count > maximum_model_animation_frames)
        return "frame count";
    // Width may be less than stride, the rest of each row being padding, but not more, or a row's
    // last columns would run into the next row.
    if (definition->shadow_map_width < 0 || definition->shadow_map_height < 0 ||
        definition->shadow_map_stride < 0 ||
        definition->shadow_map_width > definition->shadow_map_stride)
        return "shadow map dimensions";
    // get_tag_info has to come first in this condition, as it fills in the size that the last test
    // reads. Offset and size are added in 64 bits so that two large values cannot wrap to a small
    // sum.
    if (!get_tag_info(tag_index, &info) || definition->shadow_maps_offset < 0 ||
        definition->shadow_maps_size < 0 ||
        int64_t{definition->shadow_maps_offset} + definition->shadow_maps_size > info.size)
        return "shadow maps outside the tag";
    // Size 0 means no maps and passes. Otherwise there must be a map for each frame: 5 frames of
    // 2048 bytes need at least 10240. More than that is accepted. The product is made in 64 bits
    // because 31 large maps exceed 32.
    if (definition->shadow_maps_size != 0 &&
        definition->shadow_maps_size <
            int64_t{definition->frame_count} * get_shadow_map_size(definition))
        return "shadow maps too small";
    return nullptr;
}

static bool read_model_animation_shadow_maps(const model_animation_definition* definition,
                                             int16_t slot, int32_t tag_index)
{
    // The whole block of maps is read at once, all frames together, so a frame's map is later
    // found by its offset in it.
    const int32_t size = definition->shadow_maps_size;
    if (size == 0)
        return true;
    auto* maps = static_cast<uint8_t*>(allocate_block(size));
    if (!maps) {
        report_error(error_out_of_memory, model_animation_definitions_source, __LINE__,
                     "couldn't allocate #%d bytes for shadow maps for model animation %s.", size,
                     get_tag_name(tag_index));
        return false;
    }
    if (!tag_file_read(tag_index, definition->shadow_maps_offset, size, maps)) {
        report_error(error_file_read, model_animation_definitions_source, __LINE__,
                     "couldn't read shadow maps from model animation %s.", get_tag_name(tag_index));
        free_block(maps);
        return false;
    }
    // The address is stored only once the read has succeeded, so the slot never points at a block
    // that failed to fill. From here on the slot owns the block.
    model_animation_shadow_maps[slot] = maps;
    return true;
}

// A sound tag: -1 stays -1; false when it names a sound that cannot be had.
static bool resolve_model_animation_sound(tag sound, int16_t* index)
{
    *index = sound == NONE_TAG ? int16_t{-1}
                               : resolve_definition_reference(&sound_definition_group, sound);
    // A missing sound is told apart from a sound that failed to resolve by the tag, since both
    // leave the index at -1.
    return sound == NONE_TAG || *index != -1;
}

static bool resolve_model_animation_references(model_animation_definition* definition,
                                               int32_t tag_index)
{
    // Covers only the frames in use; those beyond frame_count keep the -1 that postprocessing gave
    // them.
    for (int16_t n = 0; n < definition->frame_count; n++) {
        model_animation_frame* frame = &definition->frames[n];
        // The tag is looked for first, so a model that does not exist gives -1 without the
        // resolver being called.
        frame->model_index = find_tag('mode', frame->model) == -1
                                 ? int16_t{-1}
                                 : resolve_definition_index(&model_definition_group, frame->model);
        // One missing model rejects the whole definition, so in a ready definition each frame in
        // use has a model index.
        if (frame->model_index == -1) {
            report_error(error_unknown, model_animation_definitions_source, __LINE__,
                         "unable to get model '%s' for model animation %s.",
                         tag_to_string(frame->model), get_tag_name(tag_index));
            return false;
        }
    }
    if (!resolve_model_animation_sound(definition->start_sound, &definition->start_sound_index) ||
        !resolve_model_animation_sound(definition->end_sound, &definition->end_sound_index)) {
        report_error(error_unknown, model_animation_definitions_source, __LINE__,
                     "unable to get a sound for model animation %s.", get_tag_name(tag_index));
        return false;
    }
    return true;
}

bool postprocess_model_animation_definition(definition_group*, int16_t slot, int32_t tag_index,
                                            void* stored)
{
    auto* definition = static_cast<model_animation_definition*>(stored);
    // Whatever the tag stored in the run-time fields is wiped before anything can fail. All 31
    // frames are cleared, not frame_count of them, because the count has not been checked yet.
    for (model_animation_frame& frame : definition->frames)
        frame.model_index = -1;
    definition->start_sound_index = definition->end_sound_index = -1;
    definition->shadow_maps_address_slot = 0;
    // The slot may still hold maps from an earlier load; the read below overwrites the pointer, so
    // they would leak if not freed here.
    free_and_clear_block(&model_animation_shadow_maps[slot]);
    // The checks come before the read because the read takes its offset and size from the fields
    // they test.
    if (const char* fault = find_model_animation_fault(definition, tag_index)) {
        report_error(error_data_corrupted, model_animation_definitions_source, __LINE__,
                     "model animation %s is corrupt (%s).", get_tag_name(tag_index), fault);
        return false;
    }
    if (!read_model_animation_shadow_maps(definition, slot, tag_index))
        return false;
    // Resolving comes last, so its failure has to give back the maps just read, or a rejected
    // definition would leave a block in its slot.
    if (!resolve_model_animation_references(definition, tag_index)) {
        free_and_clear_block(&model_animation_shadow_maps[slot]);
        return false;
    }
    return true;
}

void report_model_animation_dependencies(const model_animation_definition* definition,
                                         definition_dependency_report report)
{
    // The count is clamped rather than relied on, so a definition that has not passed the checks
    // cannot send the loop outside the frame table.
    const int16_t count = std::clamp<int16_t>(definition->frame_count, 0,
                                              maximum_model_animation_frames);
    for (int16_t n = 0; n < count; n++) {
        // The callback gets the address of a copy, so whatever it writes there leaves the const
        // definition unchanged.
        int16_t index = definition->frames[n].model_index;
        report('mode', definition->frames[n].model, &index, 0);
    }
}

const model_animation_definition* get_model_animation_definition(int16_t index)
{
    // The range test also turns away -1, the index of an unresolved marker entry, before the group
    // is asked.
    if (index < 0 || index >= maximum_model_animation_definitions_per_map ||
        !is_definition_ready(&model_animation_definition_group, index))
        return nullptr;
    return static_cast<const model_animation_definition*>(
        get_definition(&model_animation_definition_group, index));
}

// ---- Hooks ----

void initialize_model_animations()
{
    // Allocates only the first time, so calling this again keeps the array already there.
    if (!model_animation_array.elements)
        allocate_data_array(&model_animation_array);
    register_definition_group(&model_animation_definition_group);
}

void initialize_model_animations_for_new_map()
{
    // Nothing here frees the blocks that animations own, so dispose_model_animations must have run
    // for the map before.
    initialize_data_array(&model_animation_array);
    begin_definition_group(&model_animation_definition_group);
}

void dispose_model_animations()
{
    // The saved texels go first because their addresses are held in the array's elements, which
    // can no longer be reached through get_model_animation once the array is disposed of.
    for (int16_t index = 0; index < maximum_model_animations_per_map; index++)
        if (model_animation_data* animation = get_model_animation(index))
            free_and_clear_block(&animation->saved_shadow_texels);
    // Taken by reference so that the table's own pointers are cleared, not copies of them.
    for (uint8_t*& maps : model_animation_shadow_maps)
        free_and_clear_block(&maps);
    dispose_data_array(&model_animation_array);
    end_definition_group(&model_animation_definition_group);
}

// ---- Animations ----

model_animation_data* get_model_animation(int16_t animation_index)
{
    // With a negative highest_index the lookup ends here, so callers that walk all the slots, as
    // dispose and the update do, simply find nothing.
    if (animation_index < 0 || animation_index >= maximum_model_animations_per_map ||
        model_animation_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<model_animation_data*>(
        get_datum_if_used(&model_animation_array, animation_index));
}

// The first texel of an animation's shadow rectangle.
static void get_shadow_rectangle_origin(const model_animation_data* animation,
                                        const model_animation_definition* definition,
                                        int32_t* texel_x, int32_t* texel_y)
{
    *texel_x = (animation->placement.position.x + definition->shadow_map_x_offset) >>
               shadow_texel_shift;
    *texel_y = (animation->placement.position.y + definition->shadow_map_y_offset) >>
               shadow_texel_shift;
}

// Keeps the landscape's shadow texels under the rectangle, so that each
// frame's map darkens the ground as it was rather than as the last frame left
// it. Texels outside the map stay 0.
static void save_model_animation_shadow_texels(model_animation_data* animation,
                                               const model_animation_definition* definition)
{
    const int32_t size = get_shadow_map_size(definition);
    // Without maps there is nothing to darken, so no copy is kept. Size 0 also covers a definition
    // whose height or stride is 0.
    if (definition->shadow_maps_size == 0 || size == 0)
        return;
    auto* texels = static_cast<uint8_t*>(allocate_block(size));
    if (!texels) {
        report_error(error_out_of_memory, model_animations_source, __LINE__,
                     "couldn't allocate #%d bytes for original shadow maps for model animation.",
                     size);
        // Running out of memory is reported but does not stop the animation from being made; it
        // goes on without saved texels.
        return;
    }
    // The fill gives padding bytes and texels outside the map their 0, since the loop below writes
    // only what it finds on the map.
    std::fill(texels, texels + size, uint8_t{0});
    int32_t x0, y0;
    // Position and offset are added before the shift, which matters: position 100 and offset 30
    // give 130 >> 6 = 2, while shifting each alone would give 1 + 0. The shift rounds down, so a
    // rectangle starting at -10 begins at texel -1.
    get_shadow_rectangle_origin(animation, definition, &x0, &y0);
    for (int32_t row = 0; row < definition->shadow_map_height; row++)
        for (int32_t column = 0; column < definition->shadow_map_width; column++) {
            const int16_t texel = get_landscape_shadow_texel(x0 + column, y0 + row);
            // -1 marks a texel off the map, which is why the value is held in 16 bits until it is
            // known to be a real one. The copy is laid out like a frame's map: with stride 64, row
            // 2, column 5 is byte 133.
            if (texel != -1)
                texels[row * definition->shadow_map_stride + column] = static_cast<uint8_t>(texel);
        }
    animation->saved_shadow_texels = texels;
}

int16_t new_model_animation(const model_animation_request* request)
{
    const model_animation_definition* definition =
        get_model_animation_definition(request->definition_index);
    // Tested before new_datum, so a request without a usable definition takes no slot.
    if (!definition)
        return -1;
    const int16_t index = new_datum(&model_animation_array);
    if (index == -1)
        return -1;
    model_animation_data* animation = get_model_animation(index);
    animation->definition_index = request->definition_index;
    animation->playing = (definition->flags & model_animation_definition_playing) ? 1 : 0;
    animation->placement = request->placement;
    // The flags are translated one by one, never copied: looping is 0x2 in the definition but 0x4
    // here, and back and forth the reverse.
    animation->flags = model_animation_moving_forward;
    if (definition->flags & model_animation_definition_loops)
        animation->flags |= model_animation_loops;
    if (definition->flags & model_animation_definition_back_and_forth)
        animation->flags |= model_animation_back_and_forth;
    // Frame -1 must be set before the first call of set_model_animation_frame. That function
    // returns early when asked for the frame already shown, so a starting value of 0 would leave
    // the animation without a model.
    animation->frame = animation->model_index = -1;
    // Needs the placement set above, from which the rectangle's origin is worked out.
    save_model_animation_shadow_texels(animation, definition);
    if (definition->flags & model_animation_definition_random_start) {
        // The last frame is never chosen: the draw scales by count - 1.
        int16_t frame = 0;
        // With 5 frames a draw of 40000 gives 40000 * 4 >> 16 = 2. A single frame skips the draw
        // and leaves the random sequence alone.
        if (definition->frame_count >= 2)
            frame = static_cast<int16_t>((int32_t{global_random()} * (definition->frame_count - 1)) >>
                                         16);
        set_model_animation_frame(index, frame);
    } else {
        set_model_animation_frame(index, 0);
        // The start sound belongs to an animation that starts playing from frame 0; a random start
        // is silent, and so is one created stopped.
        if (animation->playing)
            play_model_animation_sound(index, definition->start_sound_index);
    }
    // The index is returned even if the frame's model could not be made; the animation then has
    // model_index -1.
    return index;
}

// The LOD words under a model keep their ground bits in step with the cells
// the model took or gave back.
static void update_lod_under_model(int16_t model_index)
{
    const model_data* model = get_model(model_index);
    if (!model)
        return;
    // The far bounds are one past the word that holds the box's far corner: x from 1500 to 3000
    // lies in words 1 and 2, and is passed as 1 and 3.
    update_mesh_lod_ground_bits(model->box[0].x >> lod_word_shift, model->box[0].y >> lod_word_shift,
                                (model->box[1].x >> lod_word_shift) + 1,
                                (model->box[1].y >> lod_word_shift) + 1);
}

void set_model_animation_frame(int16_t animation_index, int16_t frame)
{
    model_animation_data*             animation = get_model_animation(animation_index);
    const model_animation_definition* definition =
        animation ? get_model_animation_definition(animation->definition_index) : nullptr;
    // Frames come from map actions and scenery data.
    if (!definition || frame < 0 || frame >= definition->frame_count)
        return;
    // Reset before the test for the same frame, so that asking for the current frame again
    // restarts its time. Back and forth play relies on this at its turning points.
    animation->ticks_in_frame = 0;
    if (frame == animation->frame)
        return;
    const model_animation_frame* next = &definition->frames[frame];
    // When both frames use the same model definition the existing model is kept and only its
    // permutation changes, which saves deleting and creating one. Frame -1 has to be excluded
    // first, as it would index before the table.
    if (animation->frame != -1 &&
        definition->frames[animation->frame].model_index == next->model_index) {
        model_data* model = get_model(animation->model_index);
        if (!model)
            return;
        // Both fields are set, so the permutation last drawn does not differ from the new one.
        model->permutation = model->permutation_drawn = next->permutation;
        animation->frame = frame;
        return;
    }
    // The old model is removed before the new one is made, so the two never stand in the same
    // place together.
    delete_model(animation->model_index);
    animation->model_index = -1;
    // Recorded before the model is made, so the animation moves on even if that fails, and a later
    // frame with another model tries again.
    animation->frame = frame;
    // The last value names this animation as the model's owner, the link by which deleting the
    // model can reach forget_model_animation_model.
    const model_request request = {next->model_index, next->permutation,
                                   animation->placement.position, 0,
                                   animation->placement.pitch, animation_index};
    animation->model_index = new_model(&request);
    if (animation->model_index == -1) {
        print_warning("new_model for model animation failed.");
        return;
    }
    update_lod_under_model(animation->model_index);
}

void play_model_animation_sound(int16_t animation_index, int16_t sound_index)
{
    const model_animation_data* animation = get_model_animation(animation_index);
    // Accepting -1 lets advance_model_animation call this on every step, with or without a sound.
    if (animation && sound_index != -1)
        play_sound(sound_index, -1, &animation->placement.position, 256);
}

void advance_model_animation(int16_t animation_index)
{
    model_animation_data*             animation = get_model_animation(animation_index);
    const model_animation_definition* definition =
        animation ? get_model_animation_definition(animation->definition_index) : nullptr;
    if (!definition)
        return;
    const int16_t last = static_cast<int16_t>(definition->frame_count - 1);
    const bool    forward = animation->flags & model_animation_moving_forward;
    // With 5 frames this gives 5 past the last one or -1 before the first; the cases below bring
    // either back into 0 to 4.
    int16_t       next = static_cast<int16_t>(animation->frame + (forward ? 1 : -1));
    int16_t       sound = -1;
    if (next > last || next < 0) {
        const bool past_end = next > last;
        // Looping wins if both flags are set. It wraps to the opposite end and keeps the
        // direction, with the start sound when frame 0 comes round again and the end sound when
        // running backward to the last frame.
        if (animation->flags & model_animation_loops) {
            next = past_end ? 0 : last;
            sound = past_end ? definition->start_sound_index : definition->end_sound_index;
        } else if (animation->flags & model_animation_back_and_forth) {
            // The end frame is kept for one more period while the direction turns, so 5 frames
            // play as 3, 4, 4, 3. Reaching the last frame plays the end sound and reaching the
            // first the start sound.
            next = past_end ? last : 0;
            animation->flags = static_cast<uint16_t>(
                past_end ? animation->flags & ~model_animation_moving_forward
                         : animation->flags | model_animation_moving_forward);
            sound = past_end ? definition->end_sound_index : definition->start_sound_index;
        } else {
            // An animation that plays once holds the frame it ended on and stops, without a sound.
            next = past_end ? last : 0;
            animation->playing = 0;
        }
    }
    set_model_animation_frame(animation_index, next);
    play_model_animation_sound(animation_index, sound);
}

void start_model_animation(int16_t animation_index)
{
    // Only the playing flag changes: the frame, the ticks and the direction stay, so a stopped
    // animation goes on from where it was, and no start sound is played.
    if (model_animation_data* animation = get_model_animation(animation_index))
        animation->playing = 1;
}

void update_model_animations()
{
    for (int16_t index = 0; index < maximum_model_animations_per_map; index++) {
        model_animation_data*             animation = get_model_animation(index);
        const model_animation_definition* definition =
            animation ? get_model_animation_definition(animation->definition_index) : nullptr;
        // A stopped animation does not count ticks either, so it resumes partway through its
        // frame.
        if (!definition || !animation->playing)
            continue;
        // The count has to exceed ticks_per_frame: with 3, the counts 1, 2 and 3 keep the frame
        // and the fourth tick changes it.
        if (++animation->ticks_in_frame > definition->ticks_per_frame) {
            animation->ticks_in_frame = 0;
            // A single frame has nowhere to go; advancing it would count as passing the end each
            // time, repeating the start sound of a loop or stopping the animation. Its tick count
            // is still reset above.
            if (definition->frame_count >= 2)
                advance_model_animation(index);
        }
    }
}

void forget_model_animation_model(int16_t animation_index, int16_t model_index)
{
    model_animation_data* animation = get_model_animation(animation_index);
    // Compared first, so word of some other model's deletion does not clear the index of the one
    // now shown.
    if (animation && animation->model_index == model_index)
        animation->model_index = -1;
}

// ---- Markers ----

void resolve_model_animation_marker(marker_palette_entry* entry)
{
    // An entry without a definition gets -1, which new_model_animation later refuses.
    entry->definition_index =
        entry->definition == NONE_TAG
            ? -1
            : resolve_definition_index(&model_animation_definition_group, entry->definition);
}

int16_t new_model_animation_from_marker(marker_data* marker)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    model_animation_request request = {};
    // A marker without a palette entry is given definition -1, so new_model_animation fails and
    // the function returns before entry is used again below.
    request.definition_index = entry ? entry->definition_index : int16_t{-1};
    request.placement.position = marker->position;
    request.placement.pitch = marker->elevation;
    const int16_t index = new_model_animation(&request);
    // Stored before the test, so a marker that produced nothing records -1.
    marker->created_index = index;
    if (index == -1)
        return -1;
    // The animation takes on the marker's identifier, the one find_model_animation matches.
    set_datum_identifier(&model_animation_array, index,
                         static_cast<datum_identifier>(marker->identifier));
    entry->count++;
    return index;
}

void delete_model_animation(int16_t animation_index)
{
    model_animation_data* animation = get_model_animation(animation_index);
    if (!animation)
        return;
    // Freed while the slot is still in use, since the animation holds the only pointer to the
    // block.
    free_and_clear_block(&animation->saved_shadow_texels);
    const int16_t model_index = animation->model_index;
    // Cleared before delete_model, so that when forget_model_animation_model is called for this
    // model it finds no match and changes nothing.
    animation->model_index = -1;
    delete_model(model_index);
    delete_datum(&model_animation_array, animation_index);
}

// ---- Lookups ----

int16_t find_model_animation(int16_t identifier)
{
    for (int16_t index = 0; index < maximum_model_animations_per_map; index++) {
        const model_animation_data* animation = get_model_animation(index);
        // Slots are searched in order, so of two animations with one identifier the lower index is
        // returned.
        if (animation && animation->model_animation_identifier == identifier)
            return index;
    }
    return -1;
}

int16_t model_animation_identifiers_to_indexes(const int16_t* identifiers, int16_t* out,
                                               int16_t count)
{
    int16_t found = 0;
    for (int16_t n = 0; n < count; n++) {
        const int16_t index = find_model_animation(identifiers[n]);
        // Found indexes are packed at the front in the order asked: if the second of three
        // identifiers is unknown, out gets two entries and 2 is returned. It needs room for count
        // entries, and a repeated identifier gives its index twice.
        if (index != -1)
            out[found++] = index;
    }
    return found;
}

bool get_model_animation_shadow_state(int16_t animation_index,
                                      model_animation_shadow_state* state)
{
    const model_animation_data*       animation = get_model_animation(animation_index);
    const model_animation_definition* definition =
        animation ? get_model_animation_definition(animation->definition_index) : nullptr;
    // A definition that was found also proves definition_index in range, which makes it fit to
    // index the table. On false the state is left untouched.
    if (!definition || !model_animation_shadow_maps[animation->definition_index])
        return false;
    state->definition = definition;
    // The state borrows these pointers and owns nothing: the maps last until the slot is loaded
    // again or disposed of, the saved texels until the animation is deleted or disposed of.
    state->shadow_maps = model_animation_shadow_maps[animation->definition_index];
    // Can be null even when there are maps, as when the copy could not be allocated, so the caller
    // has to test it.
    state->saved_texels = animation->saved_shadow_texels;
    state->frame = animation->frame;
    get_shadow_rectangle_origin(animation, definition, &state->texel_x, &state->texel_y);
    return true;
}
