// The ramp builder alone: time per entry across ramp sizes, to show that
// the cost grows linearly with the size.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "ramp_builder.h"

namespace {

void build(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  const double gbase = static_cast<double>(state.range(1)) / 10.0;
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(size));
  for (auto _ : state) {
    build_ramp(entries.data(), size, 65535, gbase);
    benchmark::DoNotOptimize(entries.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size);
}

// The second argument is GBASE times ten: 1.0 and 2.2.
BENCHMARK(build)->ArgsProduct({{256, 1024, 4096, 65535}, {10, 22}})->ArgNames({"size", "gbase_x10"});

} // namespace

BENCHMARK_MAIN();
