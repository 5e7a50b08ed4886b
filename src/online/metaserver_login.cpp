#include "online/metaserver_login.h"

#include "base/errors.h"

#include <cstring>

void answer_password_challenge(const uint8_t key[account_key_size],
                               const uint8_t salt[password_salt_size],
                               uint8_t answer[password_answer_size], int16_t type)
{
    std::memset(answer, 0, password_answer_size);
    if (type == 1) {
        if (!compute_type_one_answer(key, salt, answer))
            std::memset(answer, 0, password_answer_size);
        return;
    }
    print_warning("Unknown authentication type: %d", int{type});
}
