// How fast the replies are read and the settings kept. Targets: a countries
// reply of 230 rows and a list of 200 cover pages are read in well under a
// millisecond each; a setting is written (file, sync, rename) in a few
// milliseconds and read in well under one.
#include "cloudclient/countries.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/settings_store.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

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

class SettingsFolder {
public:
    SettingsFolder() : path_(std::filesystem::temp_directory_path() / "orvane-bench-settings") {
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~SettingsFolder() { std::filesystem::remove_all(path_); }

private:
    std::filesystem::path path_;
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

} // namespace

BENCHMARK_MAIN();
