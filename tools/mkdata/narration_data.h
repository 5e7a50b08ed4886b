// What the demo level's header names for its narration screen: the briefing
// collection and the briefing text (narration_data.cpp writes them, with
// the screen's dialog 'prdi').
#pragma once

#include "base/string_functions.h"

constexpr tag demo_briefing_collection = 'thbr';
constexpr tag demo_briefing_text = 'thbr';
