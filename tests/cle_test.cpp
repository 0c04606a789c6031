/*
 * Checks which texts decoderCle turns into a 32-byte key and which it answers with an empty
 * string.
 */
#include <gtest/gtest.h>

#include "maj/cle.hpp"

using kavri::maj::decoderCle;

TEST(Cle, FormesDuTexte) {
    const std::string prefixe = "KAVRI-CLE-PUBLIQUE-v1:";
    const std::string hex64 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    EXPECT_EQ(decoderCle(prefixe + hex64).size(), 32u);
    EXPECT_EQ(decoderCle(prefixe + "D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A"),
              decoderCle(prefixe + hex64));
    EXPECT_EQ(decoderCle("XXXXXXXXXXXXXXXXXXXXXX" + hex64).size(), 32u);  // prefix not compared
    EXPECT_TRUE(decoderCle(prefixe + std::string(64, '0')).empty());     // the placeholder
    // 62 digits would still decode evenly, to 31 bytes, so it is the length that refuses them.
    EXPECT_TRUE(decoderCle(prefixe + hex64.substr(0, 62)).empty());
    // Right length, wrong last digit.
    EXPECT_TRUE(decoderCle(prefixe + hex64.substr(0, 63) + "g").empty());
    EXPECT_TRUE(decoderCle(prefixe + hex64 + "00").empty());
    EXPECT_TRUE(decoderCle("").empty());
}
