// The login to the online meeting service and the answer to its password
// challenge. Main thread only.
#pragma once

#include <cstdint>

#include "online/account_key.h"

// The 16-byte answer to a challenge of the type from the account key and the
// service's salt. Only type 1 is answered; any other type, the plain password
// included, gets a warning and zero bytes, so no secret leaves the machine.
void answer_password_challenge(const uint8_t key[account_key_size],
                               const uint8_t salt[password_salt_size],
                               uint8_t answer[password_answer_size], int16_t type);
