// Demo text: the localisation list that sets the text encoding and line
// breaking, the name the game in progress is recorded under, the alliance
// messages, and a string.
#include <cstring>

#include "demo_data.h"

// Entries: encoding (single-byte), ellipsis, characters dropped before the
// ellipsis, break characters, characters no line breaks after, characters no
// line begins with, language code.
static const char localisation[] = "0\n...\n .,\n -\n(\n.,;:!?)\n0\n";

static bool add_demo_text(tag group, tag tag_id, const char* name, const char* text)
{
    return add_demo_tag(group, tag_id, name, text, static_cast<int32_t>(std::strlen(text)));
}

static bool build_strings()
{
    return add_demo_text('stli', 'in#1', "localisation", localisation) &&
           add_demo_text('stli', 'inrf', "recording names", "last recording\n") &&
           add_demo_text('stli', 'inal', "alliances",
                         "%s allied with %s.\n%s broke the alliance with %s.\nyou\n") &&
           add_demo_text('text', 'abou', "about", "vosk2 demo installation");
}

static const bool registered = register_demo_data_builder("strings", build_strings);
