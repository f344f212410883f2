#pragma once

#include "app/coordinator/pairing/pairing_store.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace nimbral::test {

// A pairing store that answers from memory. By default a load answers on the next turn with
// `next`; with `hold` set the answer waits until release(). Records what was saved; a removal
// answers `removeError`.
class FakePairingStore final : public PairingStore {
public:
    struct State {
        PairingLoad next{QList<PairedDevice>(), std::nullopt};
        bool hold = false;
        std::function<void(PairingLoad)> held;
        QList<QList<PairedDevice>> saves;
        int removes = 0;
        std::optional<PairingError> removeError; // the answer to remove()

        void release() {
            if (held) {
                auto done = std::move(held);
                held = nullptr;
                done(next);
            }
        }
    };

    explicit FakePairingStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void load(std::function<void(PairingLoad)> done) override {
        if (state_->hold) {
            state_->held = std::move(done);
            return;
        }
        QTimer::singleShot(0, [state = state_, done = std::move(done)] { done(state->next); });
    }
    void save(const QList<PairedDevice>& devices,
              std::function<void(std::optional<PairingError>)> done) override {
        state_->saves.append(devices);
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }
    void remove(std::function<void(std::optional<PairingError>)> done) override {
        ++state_->removes;
        QTimer::singleShot(0,
                           [done = std::move(done), error = state_->removeError] { done(error); });
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace nimbral::test
