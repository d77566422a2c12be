// UUID text forms: every accepted form reads to the same bytes, the app's reading takes the
// hyphenated form only, and random UUIDs carry version 4.
#include <gtest/gtest.h>

#include "protocol/uuid.hpp"

using namespace quor_protocol;

namespace {

TEST(Uuid, EveryFormReadsToTheCanonicalText) {
    std::string id = random_uuid_text();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(canonical_uuid(id), id);
    EXPECT_NE(random_uuid_text(), id);
    const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    for (const char* form :
         {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b8109dad11d180b400c04fd430c8",
          "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
          "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"})
        EXPECT_EQ(canonical_uuid(form), canonical) << form;
    for (const char* bad :
         {"6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810x9dad-11d1-80b4-00c04fd430c8",
          "g ba7b8109dad11d180b400c04fd430c8"})
        EXPECT_FALSE(canonical_uuid(bad)) << bad;
}

TEST(Uuid, RefusalReasonsAndTheHyphenatedReading) {
    std::string why;
    EXPECT_FALSE(parse_uuid("6ba7b810-9dad-11d1-80b4x00c04fd430c8", &why));
    EXPECT_EQ(why, "invalid group separator at position 24");
    EXPECT_FALSE(parse_uuid("abc", &why));
    EXPECT_EQ(why, "invalid length: expected length 32 for simple format, found 3");

    auto upper = parse_hyphenated_uuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    ASSERT_TRUE(upper);
    EXPECT_EQ(uuid_to_string(*upper, HexCase::upper), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(uuid_to_simple(*upper), "6ba7b8109dad11d180b400c04fd430c8");
    EXPECT_FALSE(parse_hyphenated_uuid("6ba7b8109dad11d180b400c04fd430c8"));
    EXPECT_FALSE(parse_hyphenated_uuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
}

}  // namespace
