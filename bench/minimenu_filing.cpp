// One tick of the option menu with a full list: the clear, 500 entries filed (50 targets with
// ten verbs each, in groups) and the build, beside the same 500 entries made one by one with
// std::make_shared and kept in a std::vector (vs_peer: the menu's time over the vector's).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ui/menu/Minimenu.h"
#include "peer_ratio.h"

using namespace mrv;

namespace {

constexpr int32_t kTargets = 50;
constexpr int32_t kVerbs = 10;

struct Texts {
    std::vector<std::string> targets;
    std::vector<std::string> verbs;
    Texts()
    {
        for (int32_t t = 0; t < kTargets; ++t) targets.push_back("<col=ffff00>Target " + std::to_string(t));
        for (int32_t v = 0; v < kVerbs; ++v) verbs.push_back("Verb " + std::to_string(v));
    }
};

void FilingBesideMakeShared(benchmark::State& state)
{
    const Texts texts;
    Minimenu menu(nullptr);
    menu.OnMainStateChange(0, 30);
    MinimenuAction& action = GetMinimenuAction(3);
    std::vector<std::shared_ptr<MinimenuEntry>> plain;
    plain.reserve(size_t(kTargets * kVerbs));
    bench::RunBesidePeer(
        state, 1,
        [&] {
            menu.Clear(false);
            for (int32_t t = 0; t < kTargets; ++t) {
                for (int32_t v = 0; v < kVerbs; ++v) {
                    menu.AddEntry(texts.verbs[size_t(v)], texts.targets[size_t(t)], -1, action, nullptr, 0, t, v, t,
                                  true, false, t, false, false, nullptr, false, 3);
                }
            }
            menu.Build();
            benchmark::DoNotOptimize(menu.Entries().data());
        },
        [&] {
            plain.clear();
            for (int32_t t = 0; t < kTargets; ++t) {
                for (int32_t v = 0; v < kVerbs; ++v) {
                    auto e = std::make_shared<MinimenuEntry>();
                    e->m_verb = texts.verbs[size_t(v)];
                    e->m_target = texts.targets[size_t(t)];
                    e->m_action = &action;
                    e->m_args[1] = t;
                    e->m_args[2] = v;
                    e->m_args[3] = t;
                    e->m_groupKey = t;
                    e->m_priority = 2;
                    plain.push_back(std::move(e));
                }
            }
            benchmark::DoNotOptimize(plain.data());
        });
    state.SetItemsProcessed(state.iterations() * kTargets * kVerbs);
}
BENCHMARK(FilingBesideMakeShared)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
