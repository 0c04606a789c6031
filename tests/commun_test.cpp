/*
 * Exercises the shared helpers: errors that keep identity and system code through wrapping, the
 * text formatter, the encodings, and cancellation contexts. The context tests build on one rule,
 * that cancelling goes from parent to child and not back. Simple cases come first, then callbacks
 * and condition waits, and last a long run in which five worker threads and the main thread meet
 * at each round through a mutex, two condition variables and a counter. The remaining tests
 * compare inputs with expected text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"

using namespace kavri;

TEST(Erreur, IdentiteAtraversLesEnveloppes) {
    const Erreur sentinelle("sentinelle");
    Erreur e = erreurf("niveau 2 : %w", erreurf("niveau 1 : %w", sentinelle));
    EXPECT_EQ(e.texte(), "niveau 2 : niveau 1 : sentinelle");
    EXPECT_TRUE(e.est(sentinelle));
    EXPECT_FALSE(e.est(Erreur("sentinelle")));  // same text, other identity
    EXPECT_FALSE(erreurf("%v", sentinelle).est(sentinelle));  // %v does not wrap
}

TEST(Erreur, CodeSystemeATraversLesEnveloppes) {
    const Erreur systeme("accès refusé", CodeSysteme{5});
    const Erreur absent("fichier introuvable", Erreur("sentinelle"), CodeSysteme{2});
    EXPECT_EQ(erreurf("renommage de a en b : %w", systeme).codeSysteme(), CodeSysteme{5});
    EXPECT_EQ(erreurf("x : %w", erreurf("y : %w", absent)).codeSysteme(), CodeSysteme{2});
    EXPECT_EQ(erreurf("x : %w", systeme).texte(), "x : accès refusé") << "the code adds nothing to the text";
    // The nearest code wins; an error without one anywhere has none.
    EXPECT_EQ(Erreur("enveloppe", systeme, CodeSysteme{32}).codeSysteme(), CodeSysteme{32});
    EXPECT_FALSE(erreurf("x : %w", Erreur("sans code")).codeSysteme());
}

TEST(Formateur, Verbes) {
    // %X writes a number in hexadecimal, but a string byte by byte: "é" is C3 A9 in UTF-8.
    // 2.5000001 sits just above the tie, so that rounding to 3 does not depend on how ties go. A
    // verb without argument or a lone % at the end leaves a marker in the text instead of failing.
    struct Cas {
        std::string attendu, obtenu;
    } cas[] = {
        {"a 42 b", fmt("a %d b", 42)},
        {"-7", fmt("%d", -7)},
        {"texte", fmt("%s", "texte")},
        {"1F", fmt("%X", 31)},
        {"C3A9", fmt("%X", "é")},
        {"3", fmt("%.0f", 2.5000001)},
        {"2.5", fmt("%.1f", 2.46)},
        {"0.33", fmt("%.2f", 1.0 / 3)},
        {"100%", fmt("%d%%", 100)},
        {"x %!d(MANQUANT)", fmt("x %d")},
        {"fin%!(SANS VERBE)", fmt("fin%")},
        {"é", fmt("%v", "é")},
        {"v=1", fmt("v=%v", 1)},
    };
    for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu);
}

TEST(Formateur, Citation) {
    struct Cas {
        std::string entree, attendu;
    } cas[] = {
        {"a/b", "\"a/b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\"x\"", "\"\\\"x\\\"\""},
        {"l1\nl2\t", "\"l1\\nl2\\t\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"\x7f", "\"\\x7f\""},
        {"Données Привет", "\"Données Привет\""},
        {"\xff", "\"\\xff\""},
        {"\xc2\x85", "\"\\u0085\""},
        {"\xe2\x80\xa8", "\"\\u2028\""},
    };
    for (const auto& c : cas) EXPECT_EQ(citer(c.entree), c.attendu) << c.entree;
    EXPECT_EQ(fmt("chemin refusé : %q", "C:a"), "chemin refusé : \"C:a\"");
}

TEST(Encodage, Hex) {
    EXPECT_EQ(hexMinuscule("\x01\xab"), "01ab");
    EXPECT_EQ(decoderHex("01AbfF"), std::string("\x01\xab\xff"));
    EXPECT_FALSE(decoderHex("abc"));
    EXPECT_FALSE(decoderHex("0g"));
}

TEST(Encodage, Base64Strict) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(decoderBase64(encoderBase64(s)), s);
    EXPECT_EQ(encoderBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encoderBase64("fo"), "Zm8=");
    // Each byte string has one accepted spelling. "Zg==" is "f"; "Zh==" would give the same byte
    // but sets one of the 4 unused bits, so it is refused, as is "Zm9=" beside "Zm8=".
    for (const char* refuse : {"Zm8", "Zm9=v", "Zm9v\n", "Zg==Zg==", "Zh==", "Zm9=", "Z===", "====", "Zm-v"})
        EXPECT_FALSE(decoderBase64(refuse)) << refuse;
}

TEST(Encodage, Utf8Utf16) {
    std::string texte = "é Привет 𝄞";
    EXPECT_EQ(utf16VersUtf8(utf8VersUtf16(texte)), texte);
    EXPECT_EQ(utf8VersUtf16("𝄞").size(), 2u);
    // The literal is split because \xffa would be read as one hexadecimal escape.
    EXPECT_EQ(utf8VersUtf16("\xff" "a"), u"\uFFFDa");
    EXPECT_EQ(utf8VersUtf16("\xc3"), u"\uFFFD");          // truncated
    EXPECT_EQ(utf8VersUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(utf16VersUtf8(u"\xD800"), "\xEF\xBF\xBD");    // lone surrogate
}

TEST(Contexte, EnfantAnnuleAvecSonParentEtSeul) {
    Contexte parent;
    Contexte a = parent.enfant(), b = parent.enfant();
    a.annuler();
    EXPECT_TRUE(a.annule());
    EXPECT_FALSE(parent.annule());
    EXPECT_FALSE(b.annule());
    Contexte petit = b.enfant();
    parent.annuler();
    EXPECT_TRUE(b.annule());
    EXPECT_TRUE(petit.annule());
    EXPECT_TRUE(petit.enfant().annule());  // a child of a cancelled context starts cancelled
}

TEST(Contexte, AttenteInterrompueParAnnulation) {
    Contexte ctx;
    EXPECT_TRUE(ctx.attendre(std::chrono::milliseconds(1)));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    auto r = ctx.attendre(std::chrono::seconds(30));
    t.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(ErrAnnule()));
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
}

TEST(Texte, Rogner) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"", ""}, {" \t\r\n\v\f", ""}, {"abc", "abc"}, {"  a b\t\r\n", "a b"}, {"\nvaleur ", "valeur"},
    };
    for (const auto& [entree, attendu] : cas) EXPECT_EQ(rogner(entree), attendu) << citer(entree);
}

TEST(Contexte, RappelAppeleUneFoisTantQuIlVit) {
    Contexte ctx;
    int appels = 0, retires = 0;
    {
        const Contexte::Rappel r(ctx, [&] { ++appels; });
        // An optional lets this callback be destroyed before the cancellation, while `r` lives on;
        // a destroyed one is no longer called.
        std::optional<Contexte::Rappel> retire(std::in_place, ctx, [&] { ++retires; });
        retire.reset();
        ctx.annuler();
        ctx.annuler();
    }
    EXPECT_EQ(appels, 1);
    EXPECT_EQ(retires, 0);
    const Contexte::Rappel tard(ctx, [&] { ++appels; });  // already cancelled: called at once
    EXPECT_EQ(appels, 2);
}

TEST(Contexte, AttenteSurUneConditionFinieParElleOuParLAnnulation) {
    std::mutex mu;
    std::condition_variable cv;
    bool pret = false;
    const Contexte parent;
    const Contexte ctx = parent.enfant();
    // Taken before the thread starts, so `pret` can change only once the wait has released the
    // mutex.
    std::unique_lock verrou(mu);
    {
        std::jthread t([&] {
            std::lock_guard l(mu);
            pret = true;
            cv.notify_all();
        });
        EXPECT_TRUE(ctx.attendreQue(verrou, cv, [&] { return pret; }));
        EXPECT_TRUE(verrou.owns_lock());
        // The jthread joins at the closing brace; giving the lock back first keeps that join from
        // waiting on a thread that waits for `mu`.
        verrou.unlock();
    }
    verrou.lock();
    {
        std::jthread t([&] { parent.annuler(); });  // before or during the wait
        EXPECT_FALSE(ctx.attendreQue(verrou, cv, [] { return false; }));
        EXPECT_TRUE(verrou.owns_lock());
        verrou.unlock();
    }
}

// Many rounds of: waits on a root, a child and a grandchild context on
// several threads, and children made and dropped, while the main thread
// cancels the root or the child alone then the root. Every wait must end
// with the cancellation error. The same threads serve every round, each
// round bounded: a wait that never ends cannot be failed and joined, so a
// round still blocked after the bound ends the run with a message.
TEST(Contexte, AnnulationsConcurrentesReveillentChaqueAttente) {
    constexpr int tours = 1200;
    constexpr auto borne = std::chrono::seconds(20);
    constexpr int attentes = 4;  // on the root, the child, the grandchild twice
    constexpr int fils = attentes + 1;  // and one that makes children

    std::mutex mu;
    std::condition_variable cvTour;  // a round begins, or the end
    std::condition_variable cvFinis;  // the round's threads are all done
    // Guarded by `mu`: the round's contexts, what the round's threads found.
    int tour = -1;
    bool fin = false;
    std::vector<Contexte> contextes;  // root, child, grandchild
    std::vector<std::optional<Statut>> resultats(attentes);
    int finis = 0;
    std::atomic<int> prets{0};  // threads about to wait in this round

    // `mien` is the last round this thread served. Starting at -1 like `tour`, it blocks until
    // round 0, and a thread cannot enter the same round twice. The contexts are copied under the
    // lock; the copies share their cancellation with the originals.
    auto commencer = [&](int& mien) -> std::optional<std::vector<Contexte>> {
        std::unique_lock verrou(mu);
        cvTour.wait(verrou, [&] { return fin || tour > mien; });
        if (fin) return std::nullopt;
        mien = tour;
        return contextes;
    };
    auto finir = [&](int i, std::optional<Statut> r) {
        std::lock_guard verrou(mu);
        if (i < attentes) resultats[static_cast<std::size_t>(i)] = std::move(r);
        if (++finis == fils) cvFinis.notify_one();
    };
    {
        std::vector<std::jthread> travailleurs;
        for (int i = 0; i < fils; ++i)
            travailleurs.emplace_back([&, i] {
                for (int mien = -1;;) {
                    auto c = commencer(mien);
                    if (!c) return;
                    // Says only that the wait is about to start, so the cancellation may land
                    // before it or during it, and both must end it.
                    prets.fetch_add(1);
                    if (i == attentes) {  // children made and dropped until their parent is cancelled
                        const Contexte& parent = (*c)[1];
                        do (void)parent.enfant().enfant();
                        while (!parent.annule());
                        finir(i, std::nullopt);
                    } else {
                        // Index 0 waits on the root, 1 on the child, 2 and 3 on the grandchild.
                        // One hour is far over `borne`, so only cancellation ends it in time.
                        finir(i, (*c)[static_cast<std::size_t>(std::min(i, 2))].attendre(std::chrono::hours(1)));
                    }
                }
            });

        // Returns at the first failed round, the lock released.
        auto tourner = [&] {
            for (int t = 0; t < tours; ++t) {
                const Contexte racine;
                const Contexte enfant = racine.enfant();
                {
                    // The whole round is prepared under the lock before `tour` moves: a reset of
                    // `finis` or `prets` after that would wipe counts of threads already running.
                    std::lock_guard verrou(mu);
                    contextes = {racine, enfant, enfant.enfant()};
                    resultats.assign(attentes, std::nullopt);
                    finis = 0;
                    prets.store(0);
                    tour = t;
                    cvTour.notify_all();
                }
                while (prets.load() < fils) std::this_thread::yield();
                // Odd rounds cancel the child first, so the root's cancellation finds it already
                // cancelled; even rounds reach it through the root.
                if (t % 2 == 1) enfant.annuler();
                racine.annuler();

                std::unique_lock verrou(mu);
                if (!cvFinis.wait_for(verrou, borne, [&] { return finis == fils; })) {
                    std::fprintf(stderr, "round %d of %d still blocked after %lld s\n", t, tours,
                                 static_cast<long long>(borne.count()));
                    // _Exit need not flush, and it skips the joins, which would hang on the
                    // blocked threads.
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                for (int i = 0; i < attentes; ++i) {
                    const auto& r = resultats[static_cast<std::size_t>(i)];
                    // A failed ASSERT leaves only the lambda, so the code after tourner() still
                    // sets `fin` and the threads can be joined.
                    ASSERT_TRUE(r.has_value() && !*r) << "round " << t << ", wait " << i;
                    EXPECT_TRUE(r->error().est(ErrAnnule()));
                }
                contextes.clear();
            }
        };
        tourner();
        std::lock_guard verrou(mu);
        fin = true;
        cvTour.notify_all();
    }
}

TEST(Texte, Minuscules) {
    // Lower case is not one fixed offset: ÷ is × plus 32 and yet no pair, Ÿ (U+0178) goes to ÿ
    // (U+00FF), and Ё is 80 from ё while П is 32 from п. The stray byte \xff is kept, not
    // replaced.
    struct Cas {
        const char *entree, *attendu;
    } cas[] = {
        {"Data/A.TXT", "data/a.txt"},
        {"ÉTÉ/Ÿ/Œuvre", "été/ÿ/œuvre"},
        {"ПРИВЕТ/Ёж", "привет/ёж"},
        {"ΑΒΓ/Ά", "αβγ/ά"},
        {"×÷ß", "×÷ß"},
        {"\xff" "A", "\xff" "a"},
    };
    for (const auto& c : cas) EXPECT_EQ(minuscules(c.entree), c.attendu) << c.entree;
}
