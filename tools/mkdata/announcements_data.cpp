// The announcements' sound list 'inns' and string list 'ings', one entry per
// announcement id (28): the demo sounds in turn, and a line each. The
// chats' announcements (21, 22) play their sound alone: their lines are a
// single blank, since the chat line itself is shown.
#include <cstring>

#include "demo_data.h"
#include "sound/sound_definitions.h"

// Sets how many sound entries are filled, and must equal the number of lines in the text below;
// nothing compares the two, so a new announcement has to change both.
static constexpr int16_t announcement_count = 28;

// A line's position, counted from zero, is its announcement id: "Five minutes left." is 0 and the
// two blanks fall on 21 and 22. The reserved lines hold their places so that later ids do not
// shift.
static const char announcement_lines[] = "Five minutes left.\n"
                                         "One minute left.\n"
                                         "Thirty seconds left.\n"
                                         "A team needs one more goal flag.\n"
                                         "Reserved.\n"
                                         "Overtime: the game is decided.\n"
                                         "The game is over.\n"
                                         "A unit was lost.\n"
                                         "Units were lost.\n"
                                         "A player is out of the game.\n"
                                         "A team is out of the game.\n"
                                         "A flag was taken.\n"
                                         "A flag has no owner.\n"
                                         "Our flag was taken.\n"
                                         "The ball was taken.\n"
                                         "The ball has no owner.\n"
                                         "Our ball was taken.\n"
                                         "Reserved.\n"
                                         "Reserved.\n"
                                         "Units were given away.\n"
                                         "Units joined us.\n"
                                         " \n"
                                         " \n"
                                         "We scored.\n"
                                         "A team scored.\n"
                                         "The battle begins.\n"
                                         "An alliance was made.\n"
                                         "An alliance was broken.\n";

static bool build_announcements()
{
    sound_list_definition list = {};
    list.count = announcement_count;
    const tag sounds[] = {'tone', 'chrd', 'nois'};
    // The three sounds repeat by remainder: ids 0, 1 and 2 take 'tone', 'chrd' and 'nois', and id
    // 27 is back at 'tone'.
    for (int16_t n = 0; n < list.count; n++)
        list.entries[n].sound = sounds[n % 3];
    // The initialiser left zeros in the unused tail, so each of those entries is marked explicitly
    // as having no sound.
    for (int16_t n = list.count; n < maximum_sound_list_entries; n++)
        list.entries[n].sound = NONE_TAG;
    // The swap works in place, so the count and tags must not be read as native values after it.
    byte_swap_data(sound_list_definition_byte_swap.name, &list, sizeof list, 1,
                   sound_list_definition_byte_swap.codes);
    // If the sound list cannot be added, the string list is not tried and the builder reports
    // failure. The length from strlen leaves the terminating zero out of the tag.
    return add_demo_tag('soli', 'inns', "announcement sounds", &list, sizeof list) &&
           add_demo_tag('stli', 'ings', "announcement lines", announcement_lines,
                        static_cast<int32_t>(std::strlen(announcement_lines)));
}

static const bool registered = register_demo_data_builder("announcements", build_announcements);
