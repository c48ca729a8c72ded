/*
 * Checks the hash and the random source by their results alone. SHA-256 is compared in hex with
 * known digests for empty, short, two-block and million-byte input, and random bytes are tested
 * for length and for not repeating.
 */
#include "platform/secure/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace tp = talvo::platform;

namespace {

TEST(Crypto, Sha256KnownVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (std::size_t i = 0; i < vectors.size(); ++i)
        EXPECT_EQ(tp::hexString(tp::sha256(vectors[i].first)), vectors[i].second) << i;
    // Embedded NUL bytes are hashed, not cut off.
    EXPECT_NE(tp::sha256(std::string("\0a", 2)), tp::sha256(std::string("\0b", 2)));
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer) {
    EXPECT_TRUE(tp::randomBytes(0).empty());
    EXPECT_EQ(tp::randomBytes(1000).size(), 1000u);
    // The set drops duplicates, so 16 entries after 16 draws means that no two were equal. At 128
    // bits a draw, a chance repeat is negligible.
    std::set<std::string> draws;
    for (int i = 0; i < 16; ++i) draws.insert(tp::randomBytes(16));
    EXPECT_EQ(draws.size(), 16u);
}

}  // namespace
