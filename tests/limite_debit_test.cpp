#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "maj/limite_debit.hpp"
#include "support/http_scripte.hpp"

using namespace kavri;
using namespace std::chrono;
using maj::LimiteDebit;

namespace {

struct HorlogeSimulee {
    steady_clock::time_point t = steady_clock::time_point{} + hours(1);
    LimiteDebit::Horloge horloge() {
        return [this] { return t; };
    }
};

// An endless body of "x" that never looks at the context: only the limit's
// own wait can notice a cancellation.
class SourceSansFin final : public plateforme::ClientHttp {
    class Reponse final : public plateforme::ReponseHttp {
    public:
        int statut() const override { return 200; }
        const std::string& urlFinale() const override { return url_; }
        std::string entete(std::string_view) const override { return {}; }
        Resultat<size_t> lire(char* tampon, size_t taille) override {
            std::fill(tampon, tampon + taille, 'x');
            return taille;
        }

    private:
        std::string url_ = "http://t/sans-fin";
    };

public:
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte&, const plateforme::RequeteHttp&) override {
        return std::unique_ptr<plateforme::ReponseHttp>(std::make_unique<Reponse>());
    }
};

}  // namespace

TEST(LimiteDebit, AttentesDuSeau) {
    HorlogeSimulee h;
    LimiteDebit limite(1000, h.horloge());
    struct Etape {
        const char* nom;
        milliseconds avance;  // the clock moves on before the reception
        std::int64_t octets;
        milliseconds attente;
    } etapes[] = {
        {"un dixième de seconde passe sans attendre", 0ms, 100, 0ms},
        {"au-delà, le récepteur attend ce qu'il doit", 0ms, 100, 100ms},
        {"la dette s'ajoute, quel que soit le lecteur", 0ms, 500, 600ms},
        {"une fois la dette payée, le dixième de seconde revient", 700ms, 100, 0ms},
        {"rien reçu ne coûte rien", 0ms, 0, 0ms},
        // Ten idle seconds do not buy ten seconds of bytes: only the allowance.
        {"après une longue pause", 10s, 1000, 900ms},
        {"une deuxième lecture au même instant attend les deux", 0ms, 1000, 1900ms},
    };
    for (const auto& e : etapes) {
        h.t += e.avance;
        EXPECT_EQ(limite.prelever(e.octets), e.attente) << e.nom;
    }
}

TEST(LimiteDebit, HuitLecteursSeRepartissentUnSeulBudget) {
    // Eight workers reading as fast as the budget lets them, on a simulated
    // clock: each reads when its wait is over, the earliest first.
    HorlogeSimulee h;
    const auto debut = h.t;
    const std::int64_t debit = 2 * 1024 * 1024;
    LimiteDebit limite(debit, h.horloge());
    const auto morceau = static_cast<std::int64_t>(limite.lectureMax());
    EXPECT_EQ(morceau, debit / 20);
    std::vector<steady_clock::time_point> libre(8, debut);
    std::int64_t recus = 0;
    const auto duree = seconds(20);
    for (;;) {
        auto prochain = std::min_element(libre.begin(), libre.end());
        if (*prochain >= debut + duree) break;
        h.t = *prochain;
        *prochain = h.t + limite.prelever(morceau);
        recus += morceau;
    }
    // What was received: the budget of the whole time, plus at most the
    // allowance and one read per worker ahead of it.
    const std::int64_t budget = debit * duree.count();
    EXPECT_GE(recus, budget);
    EXPECT_LE(recus, budget + debit / 10 + 8 * morceau);
}

TEST(LimiteDebit, PetitsDebitsLecturesDUnOctet) {
    EXPECT_EQ(LimiteDebit(10).lectureMax(), 1u);
    EXPECT_EQ(LimiteDebit(0).octetsParSeconde(), 1);
}

TEST(LimiteDebit, LectureLimiteeTronqueeEtSansLimiteIntacte) {
    auto scripte = std::make_shared<test::ClientHttpScripte>();
    test::ReponseScriptee mille;
    mille.corps = std::string(1000, 'x');
    scripte->scripter("http://t/a", mille);
    plateforme::RequeteHttp requete;
    requete.url = "http://t/a";

    // No limit: the client as it is.
    EXPECT_EQ(maj::limiterDebit(scripte, nullptr), scripte);

    // Within a budget of 2000 bytes a second, one read asks for 100 bytes at most.
    auto limite = std::make_shared<LimiteDebit>(2000);
    auto reponse = maj::limiterDebit(scripte, limite)->get(Contexte(), requete);
    ASSERT_TRUE(reponse) << reponse.error().texte();
    EXPECT_EQ((*reponse)->statut(), 200);
    char tampon[1000];
    auto lu = (*reponse)->lire(tampon, sizeof tampon);
    ASSERT_TRUE(lu);
    EXPECT_EQ(*lu, 100u);
}

TEST(LimiteDebit, UneAnnulationInterromptLAttente) {
    plateforme::RequeteHttp requete;
    requete.url = "http://t/sans-fin";
    // A debt of days: the next read would wait that long.
    auto limite = std::make_shared<LimiteDebit>(1);
    (void)limite->prelever(1'000'000);

    Contexte ctx;
    auto reponse = maj::limiterDebit(std::make_shared<SourceSansFin>(), limite)->get(ctx, requete);
    ASSERT_TRUE(reponse);
    std::promise<Resultat<size_t>> fin;
    auto resultat = fin.get_future();
    std::thread lecteur([&fin, r = std::move(*reponse)]() mutable {
        char c;
        fin.set_value(r->lire(&c, 1));
    });
    ctx.annuler();
    const bool fini = resultat.wait_for(seconds(30)) == std::future_status::ready;
    if (!fini) {
        lecteur.detach();
        FAIL() << "la lecture attend encore après l'annulation";
    }
    lecteur.join();
    auto r = resultat.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(ErrAnnule()));
}
