#pragma once

// Where the tests find the checkout and the build: compiled into one
// generated source (build_paths.cpp in the build folder) instead of every
// test's compile flags, so that the tests' object files are the same in any
// clone and a compiler cache can serve them.
namespace orvane::test {

extern const char kSourceDir[];
extern const char kTestDataDir[];
extern const char kDevCertDir[];
// The build's installation folder (lumioui, norvikui, tidewatch, the
// backend, the agent and their companion files).
extern const char kInstallDir[];
extern const char kServiceBinary[];
extern const char kServiceFixtures[];
// The test programs and tools (tests/ in the build folder).
extern const char kTestToolsDir[];

extern const char kUpdaterProbe[];
extern const char kUpdaterProbeUnversioned[];
extern const char kUpdaterProbeUnsigned[];
extern const char kSignTool[];
extern const char kSignedTestInstaller[];
extern const char kUnsignedTestInstaller[];

extern const char kNorvikFaxd[];
// NorvikUI's base folder of the build, and the benchmarks' folder (bench/
// in the build folder).
extern const char kNorvikHome[];
extern const char kBenchDir[];
extern const char kPrivateHylafax[];

} // namespace orvane::test
