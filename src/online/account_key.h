// The account key and the login's type-1 password answer. The service keeps
// account keys, never passwords: the key is derived from the password once,
// a remembered login keeps only the key, and the answer to a challenge is
// computed from the key and the service's salt. The login calls it.
#pragma once

#include <cstdint>

constexpr int32_t account_key_size = 16;
constexpr int32_t password_salt_size = 16;
constexpr int32_t password_answer_size = 16;

// The first 16 bytes of PBKDF2-HMAC-SHA-256 over the password's 16-byte work
// buffer (at most 15 characters and the NUL over zero bytes), salted with
// "vosk2 account " and the lowercased account name, 100,000 iterations. False
// when the library fails.
bool compute_account_key(const char* password, const char* account_name,
                         uint8_t key[account_key_size]);

// The first 16 bytes of HMAC-SHA-256 keyed with the account key over the salt.
bool compute_type_one_answer(const uint8_t key[account_key_size],
                             const uint8_t salt[password_salt_size],
                             uint8_t answer[password_answer_size]);
