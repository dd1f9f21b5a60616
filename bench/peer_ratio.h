// Ours beside the peer in one benchmark: both run batch by batch in alternation (the order
// flipping each iteration), so they share the machine's state of the moment. The iteration
// time is our batch (register with UseManualTime); the counters give our and the peer's time
// per call and vs_peer, our time over the peer's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace mrv::bench {

template <typename Ours, typename Peer>
void RunBesidePeer(benchmark::State& state, int64_t batch, Ours&& ours, Peer&& peer)
{
    const auto timed = [batch](auto& body) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < batch; ++i) {
            body();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double oursSeconds = 0;
    double peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double o, p;
        if (oursFirst) {
            o = timed(ours);
            p = timed(peer);
        } else {
            p = timed(peer);
            o = timed(ours);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(o);
        oursSeconds += o;
        peerSeconds += p;
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursSeconds * 1e9 / (calls * static_cast<double>(batch));
    state.counters["peer_ns"] = peerSeconds * 1e9 / (calls * static_cast<double>(batch));
    state.counters["vs_peer"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0.0;
}

}  // namespace mrv::bench
