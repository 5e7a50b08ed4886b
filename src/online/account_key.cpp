/*
 * Derives a 16-byte key from a password and account name, then a 16-byte answer from that key and
 * a salt. The two functions share no state: the caller carries the key from one to the other. Each
 * returns false on a library failure and writes its output only on success.
 */
#include "online/account_key.h"

#include "base/string_functions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstring>

enum : int32_t
{
    work_buffer_size = 16,
    key_iterations = 100000,
    account_name_size = 32
};

static const char account_salt_prefix[] = "vosk2 account ";

bool compute_account_key(const char* password, const char* account_name,
                         uint8_t key[account_key_size])
{
    // The password's work buffer: the characters that fit and a NUL, over zeros.
    char work[work_buffer_size] = {};
    // At most 15 characters are copied, so passwords that agree in their first 15 give the same
    // key.
    std::memcpy(work, password, bounded_string_length(password, work_buffer_size - 1));

    char    salt[sizeof(account_salt_prefix) - 1 + account_name_size];
    int32_t salt_length = sizeof(account_salt_prefix) - 1;
    std::memcpy(salt, account_salt_prefix, salt_length);
    // The salt has no terminator; its length is passed on. The prefix is 14 bytes, so "Bob" gives
    // 17.
    const int32_t name_length = bounded_string_length(account_name, account_name_size);
    // tolower is undefined for negative values, hence the unsigned cast.
    for (int32_t index = 0; index < name_length; index++)
        salt[salt_length++] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(account_name[index])));

    uint8_t    derived[32];
    const bool derived_ok =
        PKCS5_PBKDF2_HMAC(work, sizeof(work), reinterpret_cast<const unsigned char*>(salt),
                          salt_length, key_iterations, EVP_sha256(), sizeof(derived),
                          derived) == 1;
    if (derived_ok)
        std::memcpy(key, derived, account_key_size);
    // Wiped on both outcomes, before the stack is released.
    OPENSSL_cleanse(work, sizeof(work));
    OPENSSL_cleanse(derived, sizeof(derived));
    return derived_ok;
}

bool compute_type_one_answer(const uint8_t key[account_key_size],
                             const uint8_t salt[password_salt_size],
                             uint8_t answer[password_answer_size])
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int  digest_length = 0;
    if (!HMAC(EVP_sha256(), key, account_key_size, salt, password_salt_size, digest,
              &digest_length) ||
        digest_length < password_answer_size)
        return false;
    std::memcpy(answer, digest, password_answer_size);
    OPENSSL_cleanse(digest, sizeof(digest));
    return true;
}
