/*
 * Serialises artwork descriptions into byte images by reserving zeroed space first and filling it
 * through offsets afterwards. A collection is built in two passes: the fixed-size section records
 * are laid down behind the definition, then the variable-length sequences and bitmaps are appended
 * and their offsets and sizes written back into the reference records reserved earlier. The
 * growing image is the state the helpers share, so the order of appends is the order of the stored
 * layout. Offsets kept in a collection count from the end of its 320-byte definition, while the
 * code itself works with offsets from the image's start.
 */
#include "collection_writer.h"

#include <cstring>

#include "shapes/table_builders.h"

namespace {

// A growing big-endian byte image.
struct stored_bytes
{
    // Positions are passed around as offsets, not pointers, because growing the vector may move
    // its storage.
    std::vector<uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    // Stores the low 16 bits, high byte first: 0x1234 becomes 12 34. Both bytes must already have
    // been appended, since the put functions overwrite and do not grow the image. Callers cast
    // negative values to uint16_t, so -1 is stored as FF FF.
    void   put_16(size_t at, uint32_t value)
    {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
    }
    // Written as two halves, high half first, so 0x00010000 is stored as 00 01 00 00.
    void put_32(size_t at, uint32_t value)
    {
        put_16(at, value >> 16);
        put_16(at + 2, value & 0xffff);
    }
    // Copies at most field - 1 bytes, so a text that is too long is cut and the last byte keeps
    // the zero that append put there. A 64-byte name field therefore holds up to 63 characters.
    void put_text(size_t at, const std::string& text, size_t field)
    {
        std::memcpy(&bytes[at], text.data(), text.size() < field - 1 ? text.size() : field - 1);
    }
    // Appends size zero bytes; their offset.
    size_t append(size_t size)
    {
        size_t at = bytes.size();
        bytes.resize(at + size, 0);
        return at;
    }
    void align()
    {
        // Pads with zeros to the next multiple of four: a size of 45 grows to 48, and 48 stays.
        // The collection's data block starts at 320, itself a multiple of four, so alignment in
        // the image is also alignment in the block.
        while (bytes.size() & 3)
            bytes.push_back(0);
    }
};

// Format 4 takes one byte, format 2 four, and any other value two.
int16_t bytes_per_pixel(int16_t pixel_format)
{
    return pixel_format == 4 ? 1 : pixel_format == 2 ? 4 : 2;
}

// The base-2 logarithm of the size above: 0, 2 and 1 for one, four and two bytes. The two
// functions must change together, as both results go into the bitmap header.
int16_t log2_bytes_per_pixel(int16_t pixel_format)
{
    return pixel_format == 4 ? 0 : pixel_format == 2 ? 2 : 1;
}

// Chooses the store by pixel size, not by format, and keeps only the low 8 or 16 bits of the value
// for the smaller sizes.
void put_pixel(stored_bytes* out, size_t at, int16_t pixel_format, uint32_t value)
{
    switch (bytes_per_pixel(pixel_format)) {
    case 1:
        out->bytes[at] = static_cast<uint8_t>(value);
        break;
    case 2:
        out->put_16(at, value);
        break;
    default:
        std::memcpy(&out->bytes[at], &value, 4);
        break; // 32-bit pixels stay unconverted
    }
}

// Fills eight bytes, the stride callers use between neighbouring colours.
void put_color(stored_bytes* out, size_t at, const rgb_color& color)
{
    out->put_16(at, color.red);
    out->put_16(at + 2, color.green);
    out->put_16(at + 4, color.blue);
    out->put_16(at + 6, color.flags);
}

// Appends one run-length row of the bitmap.
void append_run_length_row(stored_bytes* out, const written_bitmap& bitmap, int32_t row)
{
    // Spans are half-open column ranges of non-zero pixels. A row of 0 5 5 0 7 gives {1, 3} and
    // {4, 5}; a row of zeros gives none and is stored as four zero bytes.
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t column = 0; column < bitmap.width; column++) {
        if (!bitmap.pixels[static_cast<size_t>(row * bitmap.width + column)])
            continue;
        if (!spans.empty() && spans.back().second == column)
            spans.back().second++;
        else
            spans.push_back({column, column + 1});
    }
    int32_t pixel_count = 0;
    for (const auto& span : spans)
        pixel_count += span.second - span.first;
    // Four bytes of counts, four per span, then the pixels. The example row in a one-byte format
    // needs 4 + 8 + 3 = 15 bytes.
    int32_t size = 4 + 4 * static_cast<int32_t>(spans.size()) +
                   pixel_count * bytes_per_pixel(bitmap.pixel_format);
    // Only one-byte pixels can make the size odd. With flag 0x40 the row is evened out, 15 to 16,
    // and the extra byte stays zero at the end.
    if ((size & 1) && (bitmap.flags & 0x40))
        size++;
    size_t at = out->append(static_cast<size_t>(size));
    out->put_16(at, static_cast<uint32_t>(spans.size()));
    out->put_16(at + 2, static_cast<uint32_t>(pixel_count));
    // All span bounds come before the first pixel, so pixels have their own write position, which
    // runs on from one span to the next without gaps.
    size_t pixel_at = at + 4 + 4 * spans.size();
    for (size_t span = 0; span < spans.size(); span++) {
        out->put_16(at + 4 + 4 * span, static_cast<uint32_t>(spans[span].first));
        out->put_16(at + 6 + 4 * span, static_cast<uint32_t>(spans[span].second));
        for (int32_t column = spans[span].first; column < spans[span].second; column++) {
            put_pixel(out, pixel_at, bitmap.pixel_format,
                      bitmap.pixels[static_cast<size_t>(row * bitmap.width + column)]);
            pixel_at += static_cast<size_t>(bytes_per_pixel(bitmap.pixel_format));
        }
    }
}

} // namespace

// The pixel vector must hold width × height values, as it is indexed without a check. An
// uncompressed 16 × 16 bitmap in format 4 without flag 0x20 takes 48 + 64 + 256 = 368 bytes.
std::vector<uint8_t> write_stored_bitmap(const written_bitmap& bitmap)
{
    stored_bytes out;
    uint16_t     flags = static_cast<uint16_t>(bitmap.flags | (bitmap.run_length ? 0x4 : 0));
    int32_t      row_bytes = bitmap.width * bytes_per_pixel(bitmap.pixel_format);
    // One four-byte slot per row, or a single slot for the whole bitmap under flag 0x20. The slots
    // are left zero here, but they decide where the first row begins.
    size_t       slots = (flags & 0x20) ? 1 : static_cast<size_t>(bitmap.height);
    out.append(48 + 4 * slots);
    out.put_16(0, static_cast<uint16_t>(bitmap.width));
    out.put_16(2, static_cast<uint16_t>(bitmap.height));
    // Run-length rows differ in length, so there is no common row size and zero is stored.
    out.put_16(4, bitmap.run_length ? 0 : static_cast<uint32_t>(row_bytes));
    out.put_16(6, flags);
    out.put_16(8, static_cast<uint32_t>(8 * bytes_per_pixel(bitmap.pixel_format)));
    out.put_16(14, static_cast<uint32_t>(log2_bytes_per_pixel(bitmap.pixel_format)));
    out.put_16(16, static_cast<uint16_t>(bitmap.pixel_format));
    for (int32_t row = 0; row < bitmap.height; row++) {
        if (bitmap.run_length) {
            append_run_length_row(&out, bitmap, row);
            continue;
        }
        size_t at = out.append(static_cast<size_t>(row_bytes));
        for (int32_t column = 0; column < bitmap.width; column++)
            put_pixel(&out, at + static_cast<size_t>(column * bytes_per_pixel(bitmap.pixel_format)),
                      bitmap.pixel_format,
                      bitmap.pixels[static_cast<size_t>(row * bitmap.width + column)]);
    }
    return out.bytes;
}

// Appends a 64-byte header and then the frames, each 46 bytes plus two per view; one frame with
// one view takes 64 + 48 = 112 bytes. Returns the header's offset so that the caller can fill in
// the reference.
static size_t append_sequence(stored_bytes* out, const written_sequence& sequence)
{
    size_t frame_size = 46 + 2 * static_cast<size_t>(sequence.views);
    size_t at = out->append(64 + sequence.frames.size() * frame_size);
    out->put_32(at, sequence.flags);
    out->put_32(at + 4, static_cast<uint32_t>(sequence.scale));
    out->put_16(at + 8, static_cast<uint16_t>(sequence.views));
    out->put_16(at + 10, static_cast<uint16_t>(sequence.frames.size()));
    out->put_16(at + 12, static_cast<uint16_t>(sequence.ticks_per_frame));
    out->put_16(at + 14, static_cast<uint16_t>(sequence.key_frame));
    out->put_16(at + 16, static_cast<uint16_t>(sequence.loop_frame));
    for (size_t sound = 0; sound < 3; sound++)
        out->put_32(at + 24 + 4 * sound, static_cast<uint32_t>(sequence.sounds[sound]));
    out->put_16(at + 36, static_cast<uint16_t>(sequence.transfer_mode));
    out->put_16(at + 38, static_cast<uint16_t>(sequence.transfer_period));
    out->put_32(at + 40, static_cast<uint32_t>(sequence.radius));
    out->put_32(at + 44, static_cast<uint32_t>(sequence.bottom));
    out->put_32(at + 48, static_cast<uint32_t>(sequence.top));
    for (size_t frame = 0; frame < sequence.frames.size(); frame++) {
        size_t frame_at = at + 64 + frame * frame_size;
        out->put_16(frame_at, static_cast<uint16_t>(sequence.frames[frame].shadow_map_index));
        // Stops at the shorter of the two, so surplus instances cannot run into the next frame.
        // Views without an instance keep the zero from append, which reads as instance index 0.
        for (size_t view = 0; view < sequence.frames[frame].instances.size() &&
                              view < static_cast<size_t>(sequence.views);
             view++)
            out->put_16(frame_at + 46 + 2 * view,
                        static_cast<uint16_t>(sequence.frames[frame].instances[view]));
    }
    return at;
}

// Records a section's count, offset in the block and size in the definition.
static void put_section(stored_bytes* out, int section, size_t count, size_t offset, size_t size)
{
    // Section records are 16 bytes apart from offset 64, so section 2 lies at 96 and section 7 at
    // 176.
    size_t at = 64 + 16 * static_cast<size_t>(section);
    out->put_32(at, static_cast<uint32_t>(count));
    out->put_32(at + 4, count ? static_cast<uint32_t>(offset) : 0);
    out->put_32(at + 8, count ? static_cast<uint32_t>(size) : 0);
}

std::vector<uint8_t> write_collection(const written_collection& collection)
{
    stored_bytes out;
    out.append(320);
    out.put_32(4, collection.flags);
    const size_t block = out.size();
    // Reserves zeroed records for a section and enters it in the definition. The definition gets
    // the offset within the block, while the caller gets the offset in the image to write through.
    // The calls must stay in this sequence, since each section lands wherever the image ends at
    // that moment.
    auto         section_at = [&](int section, size_t count, size_t record_size) {
        size_t at = out.append(count * record_size);
        put_section(&out, section, count, at - block, count * record_size);
        return at;
    };

    // The whole palette is a single record, 32 bytes of header and 256 colours of eight bytes,
    // hence 2080 and a count of 1.
    size_t colors_at = section_at(0, collection.colors.empty() ? 0 : 1, 2080);
    if (!collection.colors.empty()) {
        out.put_32(colors_at, static_cast<uint32_t>(collection.colors.size()));
        for (size_t index = 0; index < collection.colors.size() && index < 256; index++)
            put_color(&out, colors_at + 32 + 8 * index, collection.colors[index]);
    }
    size_t hues_at = section_at(1, collection.hue_changes.size(), 128);
    for (size_t index = 0; index < collection.hue_changes.size(); index++) {
        const written_hue_change& change = collection.hue_changes[index];
        size_t                    at = hues_at + 128 * index;
        out.put_16(at + 64, static_cast<uint16_t>(change.hue_start));
        out.put_16(at + 66, static_cast<uint16_t>(change.hue_end));
        std::memcpy(&out.bytes[at + 68], change.color_set.data(), 32);
        out.put_16(at + 100, static_cast<uint16_t>(change.minimum_saturation));
        out.put_16(at + 102, static_cast<uint16_t>(change.reference_hue));
        out.put_16(at + 104, static_cast<uint16_t>(change.flags));
    }
    // Only the space is taken here. The bitmap references are filled in the last loop, when the
    // position and size of each stored bitmap are known.
    size_t bitmaps_at = section_at(2, collection.bitmaps.size(), 128);
    size_t instances_at = section_at(3, collection.instances.size(), 64);
    for (size_t index = 0; index < collection.instances.size(); index++) {
        const written_instance& instance = collection.instances[index];
        size_t                  at = instances_at + 64 * index;
        out.put_32(at, static_cast<uint32_t>(instance.flags));
        out.put_16(at + 12, static_cast<uint16_t>(instance.registration_x));
        out.put_16(at + 14, static_cast<uint16_t>(instance.registration_y));
        out.put_16(at + 24, static_cast<uint16_t>(instance.key_x));
        out.put_16(at + 26, static_cast<uint16_t>(instance.key_y));
        out.put_16(at + 28, static_cast<uint16_t>(instance.bitmap_index));
    }
    // Reserved ahead like the bitmap references, and filled once the sequence data is appended.
    size_t sequences_at = section_at(4, collection.sequences.size(), 128);
    size_t shadows_at = section_at(5, collection.shadow_maps.size(), 32);
    for (size_t index = 0; index < collection.shadow_maps.size(); index++) {
        const written_shadow_map& shadow = collection.shadow_maps[index];
        size_t                    at = shadows_at + 32 * index;
        out.put_32(at, shadow.flags);
        out.put_32(at + 4, static_cast<uint32_t>(shadow.registration_x));
        out.put_32(at + 8, static_cast<uint32_t>(shadow.registration_y));
        out.put_16(at + 12, static_cast<uint16_t>(shadow.bitmap_index));
    }
    // Each table is one record as long as its data, copied unchanged because single bytes have no
    // byte order. For an empty table the offset may be the very end of the image, so the copy must
    // be skipped.
    for (int section : {6, 7}) {
        const std::vector<uint8_t>& table =
            section == 6 ? collection.blend_table : collection.remap_table;
        size_t at = section_at(section, table.empty() ? 0 : 1, table.size());
        if (!table.empty())
            std::memcpy(&out.bytes[at], table.data(), table.size());
    }
    out.align();

    for (size_t index = 0; index < collection.sequences.size(); index++) {
        const written_sequence& sequence = collection.sequences[index];
        size_t                  at = append_sequence(&out, sequence);
        size_t                  reference = sequences_at + 128 * index;
        out.put_text(reference, sequence.name, 64);
        out.put_32(reference + 64, static_cast<uint32_t>(at - block));
        // Measured before the padding, so the recorded size is the data alone: one frame with two
        // views takes 64 + 50 = 114 bytes, and the next item starts 116 bytes on.
        out.put_32(reference + 68, static_cast<uint32_t>(out.size() - at));
        out.align();
    }
    for (size_t index = 0; index < collection.bitmaps.size(); index++) {
        const written_bitmap& bitmap = collection.bitmaps[index];
        // Built as an image of its own, since its header is written at offsets counted from zero,
        // and then copied in whole.
        std::vector<uint8_t>  stored = write_stored_bitmap(bitmap);
        size_t                at = out.append(stored.size());
        std::memcpy(&out.bytes[at], stored.data(), stored.size());
        size_t reference = bitmaps_at + 128 * index;
        out.put_text(reference, bitmap.name, 64);
        out.put_32(reference + 64, static_cast<uint32_t>(at - block));
        out.put_32(reference + 68, static_cast<uint32_t>(stored.size()));
        out.put_16(reference + 76, static_cast<uint16_t>(bitmap.width));
        out.put_16(reference + 78, static_cast<uint16_t>(bitmap.height));
        out.align();
    }
    // The block's start and length. They have to be written last, because the length includes
    // everything appended above, the final padding too.
    out.put_32(248, 320);
    out.put_32(252, static_cast<uint32_t>(out.size() - block));
    return out.bytes;
}

std::vector<uint8_t>
write_collection_reference(tag                                          collection,
                           const std::vector<std::array<rgb_color, 8>>& permutations,
                           int16_t tint_amount, const rgb_color& tint_color)
{
    stored_bytes out;
    out.append(384);
    out.put_32(0, static_cast<uint32_t>(collection));
    out.put_16(4, static_cast<uint16_t>(permutations.size()));
    out.put_16(6, static_cast<uint16_t>(tint_amount));
    // Five permutations of eight colours fit: 8 + 5 × 64 = 328, exactly where the tint colour
    // begins. Further ones are not written, and unused places stay zero.
    for (size_t permutation = 0; permutation < permutations.size() && permutation < 5;
         permutation++)
        for (size_t color = 0; color < 8; color++)
            put_color(&out, 8 + 64 * permutation + 8 * color, permutations[permutation][color]);
    put_color(&out, 328, tint_color);
    return out.bytes;
}

std::vector<uint8_t> make_blend_table(const std::vector<rgb_color>& colors)
{
    // One table serves every call, so it is cleared first; otherwise a short palette would keep
    // colours of a longer one before it. Calls must not overlap.
    static color_table table;
    table = {};
    // Colours past the first 256 are ignored.
    table.count = static_cast<int32_t>(colors.size() < 256 ? colors.size() : 256);
    for (int32_t index = 0; index < table.count; index++)
        table.colors[index] = colors[static_cast<size_t>(index)];
    std::vector<uint8_t> blend(65536);
    build_blend_table(&table, blend.data());
    return blend;
}

// Fields not set here stay zero, among them the flags, key and loop frames, transfer mode, radius,
// bottom and top.
written_sequence single_frame_sequence(const char* name, int16_t instance)
{
    written_sequence sequence = {};
    sequence.name = name;
    // 1.0 in 16.16 fixed point.
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = 1;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    // The frame has no shadow map, shown by -1, and its one instance matches the single view set
    // above.
    sequence.frames.push_back({-1, {instance}});
    return sequence;
}
