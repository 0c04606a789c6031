#pragma once
// Ed25519 signing for tests, with a fixed test key pair, so that tests make
// their own signed manifests, and further key pairs for roots of trust.
#include <string>
#include <string_view>

namespace kavri::test {

// The 32-byte public key of the test key pair.
std::string clePubliqueTest();
// The 64-byte signature of `message` with the test private key.
std::string signerTest(std::string_view message);
// The signature as "manifest.json.sig" holds it: Base64 text.
std::string signatureBase64Test(std::string_view message);

// A key pair per number: 0 is the fixed one, each other number another.
class CleTest {
public:
    explicit CleTest(int numero);
    // The 32-byte public key.
    const std::string& publique() const { return publique_; }
    // The 64-byte signature of `message`.
    std::string signer(std::string_view message) const;

private:
    std::string graine_;
    std::string publique_;
};

}  // namespace kavri::test
