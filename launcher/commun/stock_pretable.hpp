#pragma once
// Objects that are costly to make (connections, handles, large buffers),
// lent to one user at a time and kept for the next once given back. Safe to
// use from several threads; a lent object is never lent twice.
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kavri {

template <class T>
class StockPretable {
public:
    // An object lent until the loan ends, then given back to its stock.
    class Emprunt {
    public:
        Emprunt(Emprunt&& autre) noexcept : stock_(std::exchange(autre.stock_, nullptr)), objet_(std::move(autre.objet_)) {}
        Emprunt& operator=(Emprunt&&) = delete;
        Emprunt(const Emprunt&) = delete;
        Emprunt& operator=(const Emprunt&) = delete;
        ~Emprunt() {
            if (stock_) stock_->rendre(std::move(objet_));
        }
        T& operator*() { return objet_; }
        T* operator->() { return &objet_; }

    private:
        friend class StockPretable;
        Emprunt(StockPretable& stock, T objet) : stock_(&stock), objet_(std::move(objet)) {}
        StockPretable* stock_;
        T objet_;
    };

    // Keeps at most `gardes` objects given back; any more are dropped.
    explicit StockPretable(std::size_t gardes = std::numeric_limits<std::size_t>::max()) : gardes_(gardes) {}
    StockPretable(const StockPretable&) = delete;
    StockPretable& operator=(const StockPretable&) = delete;

    // A kept object lent, or `fabriquer()` lent when none is free.
    template <class Fabrique>
    Emprunt preter(Fabrique&& fabriquer) {
        if (auto objet = prendre()) return Emprunt(*this, std::move(*objet));
        return Emprunt(*this, std::forward<Fabrique>(fabriquer)());
    }

    // For a user that keeps the object beyond a scope: a kept one, if any,
    // which it may give back with `rendre`.
    std::optional<T> prendre() {
        std::lock_guard verrou(mu_);
        if (libres_.empty()) return std::nullopt;
        std::optional<T> objet(std::move(libres_.back()));
        libres_.pop_back();
        return objet;
    }
    void rendre(T objet) {
        std::lock_guard verrou(mu_);
        if (libres_.size() < gardes_) libres_.push_back(std::move(objet));
    }

private:
    std::mutex mu_;
    std::vector<T> libres_;
    std::size_t gardes_;
};

}  // namespace kavri
