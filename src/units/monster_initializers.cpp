/*
 * Keeps the list of veteran units that passes between levels and applies the trading of units
 * before a battle. One block holds the records, a second their backup and a third both counts;
 * until all three exist the list counts as empty. collect_veterans rebuilds the list from the
 * units on the map, pack and unpack move it to and from stored form, and claim_carried_unit marks
 * each record it hands out, so the marks must be cleared before another map claims. Trading
 * tallies a team's markers by unit type, checks a choice against that tally and remakes the units.
 */
#include "units/monster_initializers.h"

#include <cstring>

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/players.h"
#include "shapes/collection_references.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"
#include "world/markers.h"
#include "world/objects.h"

// The codes must cover exactly one record: four 4-byte fields make 16 bytes, and the runs of 4, 2
// and 18 bytes hold single-byte fields that need no swapping, 40 in all. A change to
// monster_initializer has to be matched here.
static const byte_swap_code monster_initializer_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, _4byte, _4byte, 4, 2, 18, _end_bs_array};

const byte_swap_definition monster_initializer_byte_swap = {
    "monster initializer", sizeof(monster_initializer), monster_initializer_codes};

struct monster_initializer_globals
{
    // Only the first count records of carried_units hold data; backup_count says the same of
    // backup_units.
    int16_t count;
    int16_t backup_count;
};

static monster_initializer_globals* globals = nullptr;
static monster_initializer*         carried_units = nullptr;
static monster_initializer*         backup_units = nullptr;

// A timed game still takes a trading choice in its first 449 ticks.
constexpr int32_t trading_ticks_after_start = 449;

void allocate_monster_initializers()
{
    if (globals)
        return;
    globals = static_cast<monster_initializer_globals*>(allocate_block(sizeof *globals));
    if (!globals) {
        report_error(error_out_of_memory, "monster_initializers", __LINE__,
                     "couldn't allocate monster initializer globals");
        return;
    }
    *globals = {};
    // Widened to 64 bits before multiplying; 400 records of 40 bytes make 16000 bytes for each of
    // the two lists.
    const int64_t size = int64_t{maximum_monster_initializers} * monster_initializer_size;
    carried_units = static_cast<monster_initializer*>(allocate_block(size));
    if (!carried_units) {
        report_error(error_out_of_memory, "monster_initializers", __LINE__,
                     "couldn't allocate monster initializer data");
        return;
    }
    backup_units = static_cast<monster_initializer*>(allocate_block(size));
    if (!backup_units)
        report_error(error_out_of_memory, "monster_initializers", __LINE__,
                     "couldn't allocate monster initializer backup data");
}

// Modules brought up without the units (tests of the tick loop, the
// shell) have no list: every procedure is then a no-op with an empty list.
static bool lists_allocated()
{
    // All three are tested because allocation can stop part way and leave globals set without one
    // of the lists.
    return globals && carried_units && backup_units;
}

void clear_monster_initializers()
{
    if (lists_allocated())
        globals->count = 0;
}

void clear_monster_initializer_marks()
{
    if (!lists_allocated())
        return;
    // Clearing the whole flags word drops the claim mark, so every record can be handed out again;
    // the records and their order stay as they are.
    for (int16_t index = 0; index < globals->count; ++index)
        carried_units[index].flags = 0;
}

void backup_monster_initializers()
{
    if (!lists_allocated())
        return;
    // Flags are copied along with the rest, so a restore also brings back the claim marks as they
    // stood at the backup.
    std::memcpy(backup_units, carried_units, size_t(globals->count) * monster_initializer_size);
    globals->backup_count = globals->count;
}

void restore_monster_initializers()
{
    if (!lists_allocated())
        return;
    std::memcpy(carried_units, backup_units,
                size_t(globals->backup_count) * monster_initializer_size);
    globals->count = globals->backup_count;
}

void pack_monster_initializers(void* buffer, int32_t* length)
{
    if (!lists_allocated()) {
        *length = 0;
        return;
    }
    *length = int32_t{globals->count} * monster_initializer_size;
    // With a null buffer only the length is reported, so a caller can ask for the size first and
    // pack into a block of that size afterwards. The swap works on the copy and leaves the live
    // list in native order.
    if (buffer)
        copy_and_byte_swap(monster_initializer_byte_swap.name, buffer, carried_units,
                           monster_initializer_size, globals->count,
                           monster_initializer_byte_swap.codes);
}

// Records come from files: the name ends inside its field and the experience
// stays a level the units can index by.
static void make_unpacked_record_safe(monster_initializer* record)
{
    record->flags = 0;
    // The last of the 18 bytes is overwritten, so a name that fills the field is cut to 17
    // characters and string procedures stop inside it.
    record->name[sizeof record->name - 1] = '\0';
    // Only the lower bound needs a check: the field is a signed byte and cannot exceed 127.
    if (record->experience < 0)
        record->experience = 0;
}

void unpack_monster_initializers(const void* data, int32_t length)
{
    if (!lists_allocated())
        return;
    // The list is emptied before the checks, so refused data leaves no records rather than the
    // previous ones.
    globals->count = 0;
    // Accepts 0 to 16000 bytes in steps of 40: 80 bytes give two records, 90 are refused. Zero
    // bytes with null data is a valid empty list.
    if (length < 0 || length % monster_initializer_size != 0 ||
        length > maximum_monster_initializers * monster_initializer_size ||
        (length > 0 && !data)) {
        report_error(error_data_corrupted, "monster_initializers", __LINE__,
                     "carried units of %d bytes are not whole records of at most %d", length,
                     maximum_monster_initializers);
        return;
    }
    const int16_t count = static_cast<int16_t>(length / monster_initializer_size);
    copy_and_byte_swap(monster_initializer_byte_swap.name, carried_units, data,
                       monster_initializer_size, count, monster_initializer_byte_swap.codes);
    for (int16_t index = 0; index < count; ++index)
        make_unpacked_record_safe(&carried_units[index]);
    // The count is set last, after each record has been swapped and had its name, experience and
    // flags put in order.
    globals->count = count;
}

const monster_initializer* get_monster_initializers(int16_t* count)
{
    *count = lists_allocated() ? globals->count : int16_t{0};
    // This is the live array, not a copy: read no more than count records, and expect the contents
    // to change when the list is rebuilt, restored or unpacked.
    return carried_units;
}

// A unit that a person owns and that is not wounded goes on to the next level.
static bool is_veteran(const monster_data* monster)
{
    // The player is compared with -1 before it is used to look up the owner.
    if (monster->action == monster_action_wounded || monster->player == -1)
        return false;
    const player_data* owner = get_player_data(monster->player);
    // The definition and object lookups are tested here because fill_veteran dereferences both
    // results, and the owner, without checking again.
    return owner && owner->computer_controlled == 0 &&
           get_unit_definition(monster->unit_definition) && get_object(monster->object);
}

static void fill_veteran(monster_initializer* record, const monster_data* monster)
{
    const unit_definition* unit_type = get_unit_definition(monster->unit_definition);
    const object_data*     object = get_object(monster->object);
    *record = monster_initializer{};
    // The owner is stored by player identifier, not by player slot, and claim_carried_unit
    // compares that same identifier.
    record->player_identifier =
        static_cast<uint32_t>(get_player_data(monster->player)->player_identifier);
    record->unit_tag = unit_type->tag_id;
    record->monster_tag = unit_type->monster_tag;
    record->experience = monster->experience;
    record->levels_survived = static_cast<uint8_t>(monster->battles_survived + 1);
    record->permutation = static_cast<uint8_t>(find_collection_reference_permutation(
        unit_type->collection_reference_index, static_cast<int16_t>(object->color_byte >> 3)));
    record->name_index = monster->name_index;
    std::memcpy(record->name, monster->name, sizeof record->name);
}

// Highest experience first.
static int compare_veterans(const void* a, const void* b)
{
    // Both values are signed bytes promoted to int, so the subtraction cannot overflow.
    return static_cast<const monster_initializer*>(b)->experience -
           static_cast<const monster_initializer*>(a)->experience;
}

void collect_veterans()
{
    if (!lists_allocated())
        return;
    int16_t kept = 0;
    // Compacts the list in place: kept never passes index, so no record is overwritten before it
    // has been read. Claimed records are dropped here, since their units are on the map and are
    // collected below if they still qualify. Unclaimed ones stay only with experience above 0.
    for (int16_t index = 0; index < globals->count; ++index) {
        const monster_initializer& record = carried_units[index];
        if (!(record.flags & monster_initializer_used) && record.experience > 0)
            carried_units[kept++] = record;
    }
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        // Records kept from before fill the list first, so with 390 of them only the first 10
        // qualifying units on the map find room.
        if (kept >= maximum_monster_initializers)
            break;
        const monster_data* monster = get_monster(unit);
        if (monster && is_veteran(monster))
            fill_veteran(&carried_units[kept++], monster);
    }
    // Sorting runs over the mixed list, so older records and new ones end up in a single order by
    // experience.
    globals->count = kept;
    heap_sort(carried_units, kept, monster_initializer_size, compare_veterans);
}

// Whether some player of the game with that player id is on the team.
static bool is_player_identifier_on_team(uint32_t player_identifier, int16_t team)
{
    for (int16_t player = 0; player < get_player_count(); ++player) {
        const player_data* data = get_player_data(player);
        if (data && static_cast<uint32_t>(data->player_identifier) == player_identifier &&
            data->team == team)
            return true;
    }
    return false;
}

const monster_initializer* claim_carried_unit(int16_t unit_definition_index)
{
    if (!lists_allocated() || !(current_game_data->game_flags & game_flag_claims_carried_units))
        return nullptr;
    const unit_definition* unit_type = get_unit_definition(unit_definition_index);
    if (!unit_type || unit_type->tag_id == NONE_TAG || unit_type->player == -1)
        return nullptr;
    const player_data* owner = get_player_data(unit_type->player);
    if (!owner)
        return nullptr;
    monster_initializer* best = nullptr;
    for (int16_t index = 0; index < globals->count; ++index) {
        monster_initializer* record = &carried_units[index];
        // A match on either tag is enough: a record is passed over only when both its unit tag and
        // its monster tag differ from the wanted type.
        if ((record->flags & monster_initializer_used) ||
            (record->unit_tag != unit_type->tag_id && record->monster_tag != unit_type->monster_tag))
            continue;
        if (record->player_identifier != static_cast<uint32_t>(owner->player_identifier) &&
            !is_player_identifier_on_team(record->player_identifier, owner->team))
            continue;
        // The strict comparison keeps the earlier record on a tie. The whole list is scanned, so
        // the result does not depend on it being sorted.
        if (!best || record->experience > best->experience)
            best = record;
    }
    // Marking the record keeps a second unit from getting the same veteran. The pointer returned
    // leads into the live list.
    if (best)
        best->flags |= monster_initializer_used;
    return best;
}

// ---- Unit trading ----

// The team's unit palette entries that trading may touch, with their index
// among the unit palette entries.
static marker_palette_entry* get_traded_palette_entry(int16_t team, int16_t index)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker_type_unit, index);
    if (!entry || entry->team != team ||
        (get_unit_palette_flags(entry) & unit_palette_flag_not_traded))
        return nullptr;
    // A palette entry whose unit definition is missing has no type to trade.
    const unit_definition* unit_type = get_unit_definition(entry->definition_index);
    // Requiring the monster definition as well lets build_unit_trading_entries read its cost
    // without a null check.
    return unit_type && get_monster_definition(unit_type->monster_definition_index) ? entry
                                                                                     : nullptr;
}

static int16_t find_trading_entry(const unit_trading_entry* entries, int16_t count,
                                  int16_t unit_definition)
{
    for (int16_t index = 0; index < count; ++index)
        if (entries[index].unit_definition == unit_definition)
            return index;
    return -1;
}

static void count_trading_markers(unit_trading_entry* entry, const marker_palette_entry* palette,
                                  int16_t palette_index)
{
    const uint32_t flags = get_unit_palette_flags(palette);
    // Despite the name, this only says that markers in play do not raise the minimum, so a choice
    // may go down to zero for them.
    const bool     traded_away = (flags & unit_palette_flag_tradeable) &&
                             !(flags & unit_palette_flag_player_0);
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_unit, palette_index, -1);
    while (const marker_data* marker = next_marker(&iterator)) {
        if (flags & unit_palette_flag_tradeable)
            entry->flags |= unit_trading_tradeable;
        // Totals build up over all palette entries of one unit type. With 3 markers in play and 2
        // out of play, maximum becomes 5 and base_count 3; minimum is 0 if the units may be traded
        // away and 3 otherwise.
        if (is_marker_palette_entry_in_game_type(palette)) {
            ++entry->maximum;
            if (!(marker->flags & unit_marker_flag_out_of_play)) {
                ++entry->base_count;
                if (!traded_away)
                    ++entry->minimum;
            }
        }
        // Equal limits leave nothing to choose, so the type loses its tradeable mark and sorts
        // behind the others.
        if (entry->maximum == entry->minimum)
            entry->flags &= ~unit_trading_tradeable;
    }
}

// Tradeable first, then by cost and by maximum, both highest first.
static int compare_trading_entries(const void* a, const void* b)
{
    const unit_trading_entry* first = static_cast<const unit_trading_entry*>(a);
    const unit_trading_entry* second = static_cast<const unit_trading_entry*>(b);
    const int first_tradeable = (first->flags & unit_trading_tradeable) ? 1 : 0;
    const int second_tradeable = (second->flags & unit_trading_tradeable) ? 1 : 0;
    if (first_tradeable != second_tradeable)
        return second_tradeable - first_tradeable;
    if (first->cost != second->cost)
        return second->cost - first->cost;
    return second->maximum - first->maximum;
}

unit_trading_entry* build_unit_trading_entries(int16_t team, int16_t* shown_count,
                                               int16_t* built_count)
{
    *shown_count = 0;
    if (built_count)
        *built_count = 0;
    unit_trading_entry* entries = static_cast<unit_trading_entry*>(
        allocate_block(int64_t{maximum_unit_trading_entries} * sizeof(unit_trading_entry)));
    if (!entries)
        return nullptr;
    int16_t count = 0;
    const int32_t palette_count = count_palette_entries_of_type(marker_type_unit);
    for (int16_t index = 0; index < palette_count; ++index) {
        const marker_palette_entry* palette = get_traded_palette_entry(team, index);
        if (!palette)
            continue;
        int16_t found = find_trading_entry(entries, count, palette->definition_index);
        if (found == -1) {
            // Skips rather than stops when the table is full, because later palette entries may
            // still add to a type already in it.
            if (count >= maximum_unit_trading_entries)
                continue;
            const int16_t cost =
                get_monster_definition(
                    get_unit_definition(palette->definition_index)->monster_definition_index)
                    ->cost;
            found = count++;
            // The block is not cleared when allocated, so each entry is filled in whole here
            // before any marker is counted. A negative cost becomes 0 so that it cannot add
            // points.
            entries[found] = unit_trading_entry{0, index, palette->definition_index, 0, 0, 0,
                                                cost > 0 ? cost : int16_t{0}};
        }
        count_trading_markers(&entries[found], palette, index);
    }
    // Sorting moves the entries, so positions found while counting no longer hold;
    // apply_unit_trading looks types up again by unit definition.
    heap_sort(entries, count, sizeof(unit_trading_entry), compare_trading_entries);
    *shown_count = count < maximum_shown_unit_trading_entries ? count
                                                              : maximum_shown_unit_trading_entries;
    if (built_count)
        *built_count = count;
    return entries;
}

// Whether the game still takes a trading choice.
static bool is_trading_open()
{
    const game_data* game = current_game_data;
    if (!(game->game_flags & game_flag_units_traded))
        return false;
    // The time limit less the countdown is the time played: with a limit of 10000, a countdown of
    // 9551 gives 449 and is still open, while 9550 gives 450 and is closed.
    return game->end_state == end_state_planning ||
           (game->end_state == end_state_timed &&
            int64_t{game->time_limit} - game->countdown <= trading_ticks_after_start);
}

// The choice's values within their entries, topped up from the points left
// in entry order; false when it breaks a rule or overspends.
static bool complete_trading_values(const unit_trading_entry* entries, int16_t count,
                                    int16_t* values)
{
    int64_t budget = 0, spent = 0;
    for (int16_t index = 0; index < count; ++index) {
        const unit_trading_entry& entry = entries[index];
        if (values[index] < entry.minimum || values[index] > entry.maximum)
            return false;
        // The budget is what the units in play at the start cost together, so a choice can move
        // points between types but not add any.
        budget += int64_t{entry.base_count} * entry.cost;
        spent += int64_t{values[index]} * entry.cost;
    }
    for (int16_t index = 0; index < count; ++index) {
        const unit_trading_entry& entry = entries[index];
        // Take A at cost 4 with 3 in play and maximum 5, and B at cost 2 with 2 in play and
        // maximum 6: the budget is 16. A choice of 2 and 1 spends 10; the 6 left buy one A, then
        // one B, giving 3 and 2. Types that cost 0 go to their maximum, and an overspent choice
        // buys nothing.
        while (entry.cost <= budget - spent && values[index] < entry.maximum) {
            ++values[index];
            spent += entry.cost;
        }
    }
    return spent <= budget;
}

// The palette entry's units go; its markers in play are kept up to count and
// the rest of count brought back from out of play; then every marker places
// its unit again.
static void replace_palette_units(int16_t palette_index, int16_t count)
{
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_unit, palette_index, -1);
    while (marker_data* marker = next_marker(&iterator)) {
        const int16_t unit = get_marker_unit(marker);
        if (unit != -1) {
            const monster_data* monster = get_monster(unit);
            // The totals are lowered before the unit is deleted, while its object can still be
            // read for the vitality to take off.
            adjust_player_unit_totals(monster->unit_definition, -1,
                                      static_cast<int16_t>(-get_object(monster->object)->vitality));
            delete_monster(unit, 0);
        }
        marker->created_index = -1;
        if (!(marker->flags & unit_marker_flag_out_of_play)) {
            // With 3 markers in play and a count of 4, all three stay and 1 is left for the next
            // pass to bring back. With a count of 1, one stays, two go out of play and the next
            // pass has nothing to do.
            if (count > 0)
                --count;
            else
                marker->flags |= unit_marker_flag_out_of_play;
        }
    }
    // A marker just taken out cannot return here, because that happens only once count has reached
    // 0.
    begin_marker_iteration(&iterator, marker_type_unit, palette_index, -1);
    while (marker_data* marker = next_marker(&iterator)) {
        if ((marker->flags & unit_marker_flag_out_of_play) && count > 0) {
            marker->flags &= ~unit_marker_flag_out_of_play;
            --count;
        }
    }
    clear_monster_initializer_marks();
    begin_marker_iteration(&iterator, marker_type_unit, palette_index, -1);
    while (marker_data* marker = next_marker(&iterator))
        new_monster(marker);
}

void apply_unit_trading(int16_t team, int16_t count, const int16_t* values)
{
    int16_t             shown = 0, built = 0;
    unit_trading_entry* entries = build_unit_trading_entries(team, &shown, &built);
    if (!entries) {
        report_error(error_out_of_memory, "monster_initializers", __LINE__,
                     "couldn't allocate monster placement data");
        return;
    }
    int16_t chosen[maximum_unit_trading_entries] = {};
    // The count must equal the number of entries shown, which is at most 8, so the copy below
    // stays within chosen. Values are not read unless every condition holds.
    const bool accepted = count >= 0 && count <= 15 && count == shown && is_trading_open();
    if (accepted)
        std::memcpy(chosen, values, size_t(count) * sizeof *values);
    // Types past the shown ones have no value in the choice: they keep their units.
    for (int16_t index = count > 0 ? count : int16_t{0}; index < built; ++index)
        chosen[index] = entries[index].base_count;
    // Only the shown entries are passed, so types past them neither add to the budget nor spend
    // from it. Nothing on the map has been touched yet, so a refused choice leaves the units as
    // they were.
    if (accepted && complete_trading_values(entries, count, chosen)) {
        const int32_t palette_count = count_palette_entries_of_type(marker_type_unit);
        for (int16_t index = 0; index < palette_count; ++index) {
            const marker_palette_entry* palette = get_traded_palette_entry(team, index);
            if (!palette || !is_marker_palette_entry_in_game_type(palette))
                continue;
            const int16_t found = find_trading_entry(entries, built, palette->definition_index);
            if (found != -1)
                replace_palette_units(index, chosen[found]);
        }
    }
    // The entries belong to this procedure once built, and accepted and refused choices both reach
    // this release.
    free_block(entries);
}
