#pragma once
// SHA-256 computed on a helper thread while the caller goes on receiving and
// writing: a long transfer costs the slower of the two, not their sum.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "maj/crypto.hpp"

namespace kavri::maj {

class HachageDiffere {
public:
    // Starts the helper thread; where the system refuses one, the bytes are
    // hashed in the caller's thread as they come.
    HachageDiffere();
    ~HachageDiffere();
    HachageDiffere(const HachageDiffere&) = delete;
    HachageDiffere& operator=(const HachageDiffere&) = delete;

    // Copies the bytes into the block being filled; waits only when every
    // block is still waiting to be hashed.
    void ajouter(const void* donnees, std::size_t taille);
    // The digest of every byte added since the last digest, as 64 lower-case
    // hexadecimal digits, once the helper has hashed them all; the bytes
    // added next make a new digest.
    std::string finirHex();

private:
    static constexpr std::size_t nombreBlocs = 4;
    static constexpr std::size_t tailleBloc = 256 * 1024;

    struct Bloc {
        std::unique_ptr<char[]> octets;
        std::size_t taille = 0;
    };

    void envoyerBloc();  // hands the block being filled to the helper
    void hacherEnAttente();

    std::optional<Sha256> sha_{std::in_place};  // used by the helper alone while it runs
    Bloc blocs_[nombreBlocs];
    std::mutex mu_;  // guards the counters and `arret_`
    std::condition_variable cvEnvoye_;  // the helper waits for a block
    std::condition_variable cvHache_;   // the caller waits for a free block or the end
    std::size_t envoyes_ = 0;           // blocks handed to the helper; block k is blocs_[k % nombreBlocs]
    std::size_t haches_ = 0;            // blocks the helper has hashed
    bool arret_ = false;
    std::optional<std::thread> aide_;
};

}  // namespace kavri::maj
