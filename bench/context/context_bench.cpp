// Building the application context, against resolving the grants at start-up,
// which the constant table saves. Both report their heap allocations.
#include <benchmark/benchmark.h>

#include "context/app_context.h"
#include "oracle/grant_resolution.h"
#include "counting_allocator.h"

namespace zorvo::context {
namespace {

template <class Build>
void count_allocations(benchmark::State& state, Build build) {
  std::size_t before = heap_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(build());
  state.counters["heap_allocations"] = benchmark::Counter(
      static_cast<double>(heap_allocations - before) / static_cast<double>(state.iterations()));
}

void BM_MakeAppContext(benchmark::State& state) {
  count_allocations(state, [] { return make_app_context(); });
}
BENCHMARK(BM_MakeAppContext);

void BM_ResolveGrants(benchmark::State& state) {
  count_allocations(state, [] { return resolve(catalogue, grants); });
}
BENCHMARK(BM_ResolveGrants);

}  // namespace
}  // namespace zorvo::context
