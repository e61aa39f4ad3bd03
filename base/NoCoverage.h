#pragma once

// For loops that decide nothing worth guiding a fuzzer by (a fixed count of cells filled or
// copied), yet whose compares, traced at every step, would cost more than the rest of a fuzzed
// load together. Outside a clang build with the fuzzer's coverage, they mean nothing.
//
// MORVELIN_NO_COVERAGE leaves a function out of the fuzzer's coverage and keeps its address
// checks. MORVELIN_NO_COVERAGE_OR_ADDRESS also leaves out the address checks: only for a
// function that writes into a grid's own mapping, which the address checks cannot see into
// anyway (the mapping's guard pages do that), and reads no other memory.
#if defined(__clang__)
#define MORVELIN_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#define MORVELIN_NO_COVERAGE_OR_ADDRESS __attribute__((no_sanitize("coverage", "address")))
#else
#define MORVELIN_NO_COVERAGE
#define MORVELIN_NO_COVERAGE_OR_ADDRESS
#endif
