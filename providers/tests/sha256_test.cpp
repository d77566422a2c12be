// Our SHA-256 against the published test vectors and, for every length around the block and
// padding boundaries fed in uneven pieces, against OpenSSL's digest of the same bytes.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "providers/sha256.hpp"

using namespace quor_providers;

namespace {

// Runs the same bytes through Sha256 in pieces of a chosen size and compares the hex text with
// fixed digests or with what OpenSSL gives. The piece size must be above zero, or the loop here
// would never advance; empty input makes no update call at all and goes straight to finish.
std::string ours(std::string_view bytes, std::size_t piece) {
    Sha256 digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece) digest.update(bytes.substr(at, piece));
    return hex_digest(digest.finish());
}

std::string openssl(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    return hex_digest({digest, len});
}

}  // namespace

TEST(Sha256, PublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // One more than the length feeds the input whole and keeps the piece size above zero for
        // the empty string.
        EXPECT_EQ(ours(c.input, c.input.size() + 1), c.digest) << c.input.size() << " bytes";
        EXPECT_EQ(ours(c.input, 7), c.digest) << c.input.size() << " bytes in pieces of 7";
    }
}

TEST(Sha256, SameAsOpenSslAroundEveryBoundary) {
    std::string bytes;
    // The factor is odd, so the byte values repeat only after 256 steps and misplaced bytes change
    // the digest.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string_view input(bytes.data(), length);
        const std::string expected = openssl(input);
        // 55 bytes is the longest message whose padding, one marker byte and an eight-byte length,
        // still fits a 64-byte block; 65 spills over by one.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{65}, bytes.size()})
            ASSERT_EQ(ours(input, piece), expected) << length << " bytes in pieces of " << piece;
    }
}
