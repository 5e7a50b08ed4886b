// The answer to the service's password challenge, by type.
#include "online/metaserver_login.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PasswordChallenge, OnlyTypeOneIsAnsweredFromTheKey)
{
    uint8_t key[account_key_size], salt[password_salt_size];
    for (int i = 0; i < 16; i++) {
        key[i] = uint8_t(i * 7 + 1);
        salt[i] = uint8_t(200 - i);
    }
    uint8_t expected[password_answer_size];
    ASSERT_TRUE(compute_type_one_answer(key, salt, expected));
    const uint8_t zeros[password_answer_size] = {};
    for (int16_t type : {int16_t{1}, int16_t{0}, int16_t{5}, int16_t{-1}}) {
        SCOPED_TRACE(type);
        uint8_t answer[password_answer_size];
        std::memset(answer, 0x55, sizeof(answer));
        answer_password_challenge(key, salt, answer, type);
        EXPECT_EQ(std::memcmp(answer, type == 1 ? expected : zeros, sizeof(answer)), 0);
    }
}
