// The network game's texts: the messages 'inmn' (placeholders as each use
// formats them: 3, 19 and 26 the library's error text, 4 and 7 a player's
// name, 8 the date, 10 the player limit and the protocol's name) and the
// session's status strings 'inns' (3 and 4 take the error code).
#include <cstring>

#include "demo_data.h"

// One entry a line: the string list drops empty lines, so none is empty.
static const char network_messages[] = "Join Team\n"                                  // 0
                                       "Dissolve Team\n"                              // 1
                                       "Leave Team\n"                                 // 2
                                       "Could not join the game: %s\n"                // 3
                                       "Waiting for %s...\n"                          // 4
                                       "Waiting for the other players...\n"           // 5
                                       "Synchronizing with the other players...\n"    // 6
                                       "%s has left the game.\n"                      // 7
                                       "Network Game %s\n"                            // 8
                                       "No network protocol is available.\n"          // 9
                                       "Up to %d players over %s.\n"                  // 10
                                       "No protocol is selected.\n"                   // 11
                                       "Log In\n"                                     // 12
                                       "Join\n"                                       // 13
                                       "Gather\n"                                     // 14
                                       "Close Game\n"                                 // 15
                                       "Open Game\n"                                  // 16
                                       "Unused\n"                                     // 17
                                       "Gather players on the local network.\n"       // 18
                                       "Could not host the game: %s\n"                // 19
                                       "The connection to the host was lost.\n"       // 20
                                       "There is not enough memory for a network game.\n" // 21
                                       "The host has left the game.\n"                // 22
                                       "You may still save the film of the game.\n"  // 23
                                       "Untitled Game\n"                              // 24
                                       "Unused\n"                                     // 25
                                       "The game could not be announced: %s\n"        // 26
                                       "The game's settings could not be used.\n"     // 27
                                       "Unused\n"                                     // 28
                                       "Unused\n"                                     // 29
                                       "This player's data does not fit this game.\n" // 30
                                       "Unused\n"                                     // 31
                                       "Close Team\n"                                 // 32
                                       "Open Team\n"                                  // 33
                                       "You lead your team.\n"                        // 34
                                       "Ready\n"                                      // 35
                                       "Not Ready\n";                                 // 36

// The compiler joins these literals into one string, as there are no commas between them, and the
// newline at the end of each is what separates the entries. An entry's number is therefore the
// count of newlines before it; the numbers at the right are only notes. If entry 1 lost its
// newline, it would merge with entry 2, and the text with the connection error's %d would move
// from 3 to 2. Entries 3 and 4 each take one integer, and the others have no placeholder.
static const char session_strings[] = "Waiting for the host to answer...\n"          // 0
                                      "Joining was cancelled.\n"                     // 1
                                      "The host did not answer in time.\n"           // 2
                                      "Could not connect (error %d).\n"              // 3
                                      "Could not wait for players (error %d).\n"     // 4
                                      "The host could not make room for players.\n"  // 5
                                      "The host has no memory for players.\n"        // 6
                                      "Could not leave the game cleanly.\n"          // 7
                                      "Could not close the game cleanly.\n"          // 8
                                      "This game needs a password.\n"                // 9
                                      "The password is wrong.\n";                    // 10

// Users of both lists pick a text by its number, so a new text belongs at the end or in the place
// of an "Unused" line of 'inmn' (17, 25, 28, 29 and 31), which keeps the later numbers in place. A
// reworded text must keep its placeholders in kind and order: entry 10 of 'inmn' takes an integer
// first and then a string, and swapping them would make the formatting read the wrong arguments.
static bool build_networking_texts()
{
    // strlen leaves out the terminating zero, so the data of each tag ends with the newline of its
    // last entry; sizeof would count one byte more. 'inns' is added only if adding 'inmn'
    // succeeded, and a failure of either makes the builder return false.
    return add_demo_tag('stli', 'inmn', "network messages", network_messages,
                        static_cast<int32_t>(std::strlen(network_messages))) &&
           add_demo_tag('stli', 'inns', "network session strings", session_strings,
                        static_cast<int32_t>(std::strlen(session_strings)));
}

// Registration happens as a side effect of initializing this variable, so no other code has to
// name the builder, which is static to this file. Only the function's address is passed here.
static const bool registered = register_demo_data_builder("networking", build_networking_texts);
