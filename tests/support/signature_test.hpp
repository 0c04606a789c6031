#pragma once
// Ed25519 signing for tests, with a fixed test key pair, so that tests make
// their own signed manifests.
#include <string>
#include <string_view>

namespace kavri::test {

// The 32-byte public key of the test key pair.
std::string clePubliqueTest();
// The 64-byte signature of `message` with the test private key.
std::string signerTest(std::string_view message);
// The signature as "manifest.json.sig" holds it: Base64 text.
std::string signatureBase64Test(std::string_view message);

}  // namespace kavri::test
