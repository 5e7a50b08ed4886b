// The online lobby's small dialogs that others call too: the game password
// prompt 'gapd' (over 'innb'), which the join path of the network setup asks
// when a game wants a password. Main thread only.
#pragma once

// Asks for the game's password into password (32 bytes); true when one was
// entered and confirmed, false when cancelled or the dialog cannot be made.
bool ask_metaserver_password(char* password);

// The login's message box ('prdn'): the text over one button labelled with
// button, the default control; returns when it was hit. The service's
// connection is served while it is open.
void show_metaserver_message_dialog(const char* text, const char* button);
