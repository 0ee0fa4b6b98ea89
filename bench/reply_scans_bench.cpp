// How fast the replies are read and the settings kept. Targets: a countries
// reply of 230 rows and a list of 200 cover pages are read in well under a
// millisecond each; a setting is written (file, sync, rename) in a few
// milliseconds and read in well under one.
//
// reply_scans_bench [Google Benchmark flags] [--smoke]   (--smoke: each case a moment only)
#include "bench/bench_support.h"
#include "cloudclient/countries.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/settings_store.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string CountriesReply(int rows) {
    std::string reply = R"({"count":)" + std::to_string(rows) + R"(,"rows":[)";
    for (int i = 0; i < rows; ++i) {
        reply += (i ? "," : "") + std::string(R"({"country":"Country )") + std::to_string(i) +
                 R"(","countryCode":"C)" + static_cast<char>('A' + i % 26) + R"(","phoneCode":"+)" +
                 std::to_string(i + 1) + R"(","mask":"(XXX)-XXX-XXXX"})";
    }
    return reply + "]}";
}

std::string CoverPagesReply(int pages) {
    std::string reply = "[";
    for (int i = 0; i < pages; ++i) {
        reply += (i ? "," : "") + std::string(R"({"uuid":"cp-)") + std::to_string(i) +
                 R"(","name":"Cover page )" + std::to_string(i) +
                 R"(","file":"https://files.example/cp.pdf","isPublic":true})";
    }
    return reply + "]";
}

void BM_CountriesReply(benchmark::State& state) {
    const std::string reply = CountriesReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        orvane::CountryTable table;
        benchmark::DoNotOptimize(orvane::FillFromCountriesReply(reply, table));
    }
}
BENCHMARK(BM_CountriesReply)->Arg(12)->Arg(230);

void BM_CoverPageList(benchmark::State& state) {
    const std::string reply = CoverPagesReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        orvane::CoverPageList list;
        orvane::ScanCoverPageList(reply, "cp-1", list);
        benchmark::DoNotOptimize(list.names.size());
    }
}
BENCHMARK(BM_CoverPageList)->Arg(5)->Arg(200);

// The settings of a folder of the run's own, removed afterwards, so that
// runs side by side never share one.
class SettingsFolder {
public:
    SettingsFolder() : configHome_("XDG_CONFIG_HOME", folder_.path()) {}

private:
    orvane::test::TempDir folder_;
    orvane::test::ScopedEnv configHome_;
};

void BM_SettingWrite(benchmark::State& state) {
    SettingsFolder folder;
    for (auto _ : state) {
        orvane::SetSetting(orvane::kSettingsSection, "userId", "u-1001");
    }
}
BENCHMARK(BM_SettingWrite)->Unit(benchmark::kMicrosecond);

void BM_SettingRead(benchmark::State& state) {
    SettingsFolder folder;
    orvane::SetSetting(orvane::kSettingsSection, "userId", "u-1001");
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::GetSetting(orvane::kSettingsSection, "userId"));
    }
}
BENCHMARK(BM_SettingRead)->Unit(benchmark::kMicrosecond);

// How long a smoke run gives each case, in seconds.
constexpr const char* kSmokeMinimumTime = "--benchmark_min_time=0.001";

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> flags;
    bool smoke = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], orvane::bench::kSmokeSwitch) == 0) {
            smoke = true;
        } else {
            flags.push_back(argv[i]);
        }
    }
    if (smoke) {
        flags.push_back(const_cast<char*>(kSmokeMinimumTime));
    }
    int count = static_cast<int>(flags.size());
    flags.push_back(nullptr);
    benchmark::Initialize(&count, flags.data());
    if (benchmark::ReportUnrecognizedArguments(count, flags.data())) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
