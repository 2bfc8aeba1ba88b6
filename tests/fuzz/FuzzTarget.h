#pragma once

// The entry point every harness here defines, in the form libFuzzer calls it. The fuzz preset links
// each harness with libFuzzer; every other build links it with CorpusDriver.cpp, which feeds it the
// files of its corpus, so that what the fuzzer found once is run again by every test run.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace corvane::fuzz {

// Stops the process with a report the fuzzer keeps: a property the harness checks did not hold.
[[noreturn]] void fail(const char* what);

} // namespace corvane::fuzz
