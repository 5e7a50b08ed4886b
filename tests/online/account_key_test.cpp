/*
 * Checks the key made from a password and an account name, and the answer made from that key and a
 * salt. Fixed values pin both results, then pairs of keys show which differences in the input
 * count.
 */
#include "online/account_key.h"

#include "peer_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

static std::vector<uint8_t> parse_hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Two digits make one byte, so the text needs an even length. std::stoi throws when a pair
    // does not begin with a number.
    for (size_t index = 0; index < text.size(); index += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(index, 2), nullptr, 16)));
    return bytes;
}

// Computed once with an independent implementation of PBKDF2 and HMAC.
TEST(AccountKey, KnownAnswer)
{
    uint8_t key[account_key_size];
    ASSERT_TRUE(compute_account_key("secret", "Tester", key));
    EXPECT_EQ(format_hex(std::vector<uint8_t>(key, key + 16)), "6089a3e8902e265a02aebf50c927bc67");
    const std::vector<uint8_t> salt = parse_hex("404142434445464748494a4b4c4d4e4f");
    uint8_t answer[password_answer_size];
    ASSERT_TRUE(compute_type_one_answer(key, salt.data(), answer));
    EXPECT_EQ(format_hex(std::vector<uint8_t>(answer, answer + 16)),
              "e64ebce99b5b272715c7194a6f6b4f4b");
}

TEST(AccountKey, NameIsLowercasedAndPasswordCutToFifteenCharacters)
{
    uint8_t lower[16], mixed[16], long_password[16], cut_password[16], other[16];
    ASSERT_TRUE(compute_account_key("secret", "tester", lower));
    ASSERT_TRUE(compute_account_key("secret", "TeStEr", mixed));
    EXPECT_EQ(std::memcmp(lower, mixed, 16), 0);
    // The cut falls after the e, so fXYZ must not change the key.
    ASSERT_TRUE(compute_account_key("0123456789abcdefXYZ", "tester", long_password));
    ASSERT_TRUE(compute_account_key("0123456789abcde", "tester", cut_password));
    EXPECT_EQ(std::memcmp(long_password, cut_password, 16), 0);
    // Case is ignored in the name only: one capital letter in the password has to give another
    // key.
    ASSERT_TRUE(compute_account_key("secreT", "tester", other));
    EXPECT_NE(std::memcmp(lower, other, 16), 0);
}
