// The texts of the online service's string list 'inms' that the files of the
// dialogs showing them give; the list's own file makes the list with them
// and placeholders for the rest. Given from static initialisers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Returns true, so that it can initialise a static.
bool give_demo_service_text(int32_t entry, const std::string& text);

// Every text given so far, by entry.
const std::map<int32_t, std::string>& get_demo_service_texts();
