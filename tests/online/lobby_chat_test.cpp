/*
 * Tests how a chat record is built, brought into wire order and back, and read. The swap works in
 * place; it refuses records with impossible lengths and passes those of another type unchanged.
 * The getters for name and text give an empty string when the record's length leaves no room for
 * the terminating NUL.
 */
#include "online/lobby_chat.h"

#include "online_fixtures.h"

#include <gtest/gtest.h>

TEST(LobbyChat, RecordInWireOrderEqualsItsFixtureAndReadsBack)
{
    uint8_t       record[maximum_chat_message_size];
    const int16_t length = make_fixture_chat_record(record);
    ASSERT_TRUE(byte_swap_chat_message(record, length, true));
    const std::vector<uint8_t> fixture = read_golden_fixture("chat_record");
    EXPECT_EQ(format_hex(std::vector<uint8_t>(record, record + length)), format_hex(fixture));

    ASSERT_TRUE(byte_swap_chat_message(record, length, false));
    lobby_chat_message_head head;
    std::memcpy(&head, record, sizeof(head));
    // The head's 24 bytes, 7 for the name and 6 for the text, each with its NUL.
    EXPECT_EQ(head.length, 37);
    EXPECT_EQ(head.color[3], 1); // the s16 at +10 travelled in the sender's order
    EXPECT_EQ(head.sender_id, 7);
    EXPECT_EQ(head.target_id, 42);
    EXPECT_STREQ(get_chat_sender_name(record), "Tester");
    EXPECT_STREQ(get_chat_text(record), "hello");
}

TEST(LobbyChat, RecordOfAnotherTypeIsNotSwapped)
{
    std::vector<uint8_t> record = read_golden_fixture("chat_record");
    record[1] = 1;
    const std::vector<uint8_t> sent = record;
    // Another type is no error: the answer is true and the bytes stay as they are.
    EXPECT_TRUE(byte_swap_chat_message(record.data(), int32_t(record.size()), false));
    EXPECT_EQ(record, sent);
}

TEST(LobbyChat, RecordsShorterThanTheHeadOrLongerThanThePayloadAreRefused)
{
    std::vector<uint8_t> record = read_golden_fixture("chat_record");
    const std::vector<uint8_t> sent = record;
    // 23 is one byte less than the head and 36 one less than the whole record. The third refusal
    // has all the bytes, but the head claims a length of 20, less than the head itself.
    EXPECT_FALSE(byte_swap_chat_message(record.data(), 23, false));
    EXPECT_FALSE(byte_swap_chat_message(record.data(), 36, false));
    record[3] = 20;
    EXPECT_FALSE(byte_swap_chat_message(record.data(), int32_t(record.size()), false));
    record[3] = sent[3];
    EXPECT_EQ(record, sent);
}

TEST(LobbyChat, TextsAreCutAndUnterminatedStringsReadEmpty)
{
    const std::string long_text(400, 't');
    const std::string long_name(50, 'n');
    const int16_t     color[4] = {};
    uint8_t           record[maximum_chat_message_size];
    const int16_t length = build_chat_message(record, color, 0, 1, -1, long_name.c_str(),
                                              long_text.c_str());
    // 24 + 32 + 256 bytes: the cut strings with their NULs fill the largest record exactly.
    EXPECT_EQ(length, maximum_chat_message_size);
    EXPECT_EQ(std::strlen(get_chat_sender_name(record)), 31u);
    EXPECT_EQ(std::strlen(get_chat_text(record)), 255u);

    build_chat_message(record, color, 0, 1, -1, "Al", "hi");
    reinterpret_cast<lobby_chat_message_head*>(record)->length = 24 + 3 + 2; // cuts the text's NUL
    EXPECT_STREQ(get_chat_sender_name(record), "Al");
    EXPECT_STREQ(get_chat_text(record), "");
    // Now the name has lost its NUL, and the text is unreadable too because it starts after the
    // name.
    reinterpret_cast<lobby_chat_message_head*>(record)->length = 24 + 2;
    EXPECT_STREQ(get_chat_sender_name(record), "");
    EXPECT_STREQ(get_chat_text(record), "");
}
