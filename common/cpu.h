// What the processor offers the vector kernels, and the choice among the builds of a kernel.
//
// Instruction sets: read once from the processor. The environment setting HXT_NO_AVX512 (any
// value but empty or "0"), or the build option of the same name, hides the 512-bit sets from
// every kernel choice, so that tests and benchmarks run what a processor without them runs.
//
// Choosing a build (FastestBuild): where a kernel has several builds, the one a process uses
// is the one that runs a fixed small input fastest on the processor it runs on, measured once
// at its first use and kept for the life of the process (the caller keeps it in a
// function-local static). The measurement is bounded: a few rounds of each build in turn,
// stopped early once its time budget (a few milliseconds) is spent; each build's best round
// counts, in this thread's processor time, so that a busy machine's preemptions do not decide.
// Every build gives the same bytes as the portable one, so the choice changes no output.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace hxtcpu {

// The most builds a kernel has.
constexpr size_t kMaxBuilds = 8;

// The builds of a kernel, in place: the lists live in function-local statics of driver images,
// whose statics are never destroyed (and whose heap is the engine's, which must not outlive
// the image), so they hold no memory of their own.
template <class T>
struct BuildList {
    T items[kMaxBuilds]{};
    size_t count = 0;

    BuildList(std::initializer_list<T> first)
    {
        for (const T& t : first)
            push_back(t);
    }
    void push_back(const T& t)
    {
        if (count < kMaxBuilds)
            items[count++] = t;
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](size_t i) const { return items[i]; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    const T& front() const { return items[0]; }
    const T& back() const { return items[count - 1]; }
};

inline bool Avx512Masked()
{
#if defined(HXT_NO_AVX512)
    return true;
#else
    static const bool masked = [] {
        const char* v = std::getenv("HXT_NO_AVX512");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return masked;
#endif
}

#if defined(__x86_64__)
inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
// F, BW, DQ and VL, unless masked.
inline bool HasAvx512()
{
    return !Avx512Masked() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}
// The same with the byte permutes (VBMI).
inline bool HasAvx512Vbmi() { return HasAvx512() && __builtin_cpu_supports("avx512vbmi"); }
#else
inline bool HasAvx2() { return false; }
inline bool HasAvx512() { return false; }
inline bool HasAvx512Vbmi() { return false; }
#endif

// This thread's processor time in nanoseconds.
inline long long ThreadNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// How the last FastestBuild call went, for benchmarks to print: each build's best round.
struct BuildTiming {
    std::vector<long long> bestNs;
    long long spentNs = 0;
};

// Index of the build (0 .. builds - 1) that runs `run(i)` fastest: one untimed call of each,
// then up to `rounds` rounds of each in turn (a build whose best of the first kDropOutRounds
// rounds is more than twice the fastest's runs no more), within `budgetNs` of processor time
// in all. With one build, 0 without a measurement.
// One round is no evidence to drop a build on: the first timed runs of a vector build are
// often several times slower than the rest (the vector unit waking, a cold cache after a
// preemption on a loaded machine), and a build dropped then can never win.
constexpr int kDropOutRounds = 3;

template <class Run>
size_t FastestBuild(size_t builds, Run&& run, BuildTiming* timing = nullptr, int rounds = 7,
                    long long budgetNs = 4000000)
{
    if (builds > kMaxBuilds)
        builds = kMaxBuilds;
    if (builds <= 1)
        return 0;
    const long long start = ThreadNanoseconds();
    long long best[kMaxBuilds];
    bool out[kMaxBuilds] = {};
    for (size_t i = 0; i < builds; ++i)
        best[i] = -1;
    for (size_t i = 0; i < builds; ++i)
        run(i);
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < builds; ++i) {
            if (out[i])
                continue;
            const long long t0 = ThreadNanoseconds();
            run(i);
            const long long t = ThreadNanoseconds() - t0;
            if (best[i] < 0 || t < best[i])
                best[i] = t;
        }
        // A build more than twice as slow as the best after the first rounds is out of the race.
        if (r == kDropOutRounds - 1) {
            long long least = best[0];
            for (size_t i = 1; i < builds; ++i)
                least = best[i] < least ? best[i] : least;
            for (size_t i = 0; i < builds; ++i)
                out[i] = best[i] > 2 * least;
        }
        if (ThreadNanoseconds() - start > budgetNs)
            break;
    }
    size_t fastest = 0;
    for (size_t i = 1; i < builds; ++i)
        if (best[i] < best[fastest])
            fastest = i;
    if (timing) {
        timing->bestNs.assign(best, best + builds);
        timing->spentNs = ThreadNanoseconds() - start;
    }
    return fastest;
}

}  // namespace hxtcpu
