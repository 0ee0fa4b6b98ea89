// The source that the precompiled headers are made with (see
// cmake/orvane_precompiled_headers.cmake and tests/CMakeLists.txt); it holds
// nothing of its own.
