// A call's scratch: the four arrays the searches split into, and their taking
// from the host's allocator and giving back.
#pragma once

#include <cstddef>

namespace drav::kernel {

class ScratchTakes;

// The four scratch arrays of a call: m, m, n and n doubles. firstWork and
// secondWork, m and n doubles, are where the fast search may keep each side's
// open values while they are many, from either end of the array, or null: a
// caller's outputs whose old contents nobody reads and that are not the
// inputs. Those pages are written by the output pass in any case, while first
// touching the scratch costs a page fault every 512 doubles, which a copy of
// the open values would pay for on large inputs.
struct Scratch {
    double* firstAbove;
    double* firstBelow;
    double* secondAbove;
    double* secondBelow;
    double* firstWork = nullptr;
    double* secondWork = nullptr;
    // Where the four arrays are still to be taken from, with the four
    // pointers null until then; null once they are taken.
    ScratchTakes* deferred = nullptr;

    bool hasWork() const { return firstWork != nullptr && secondWork != nullptr; }

    // This scratch with its four arrays, taken now where they were deferred.
    Scratch withArrays() const;
};

// Calls of at most this many values (m + n) keep their four scratch arrays in
// a block of the caller's stack instead of taking them from the host's
// allocator: four takes and releases cost about 45 ns a call with malloc and
// 0.4 us in Octave, whose allocator records every block a call holds, a
// quarter to a twentieth of such a call.
inline constexpr std::size_t kLocalScratchValues = 512;

// Stack room for the arrays of such a call: 2 (m + n) doubles.
struct LocalScratch {
    double values[2 * kLocalScratchValues];
};

// The four scratch arrays, taken in order when first asked for and released
// in the same order when the call ends, also when a host's allocator gives up
// part-way and raises its error instead of returning. Inside each block large
// enough, huge pages are asked for (scratch_pages.h). A call that keeps its
// open values in its outputs may never need them: it takes nothing then,
// which on glibc's heap saves growing and trimming it again at every call
// (about 10 us a call of 10^4 values, a quarter of it).
class ScratchTakes {
   public:
    // From local where m + n is at most kLocalScratchValues (nothing taken),
    // else from the host's allocator; nothing is taken before arrays().
    ScratchTakes(std::size_t m, std::size_t n, LocalScratch& local);
    ~ScratchTakes() { release(); }
    ScratchTakes(const ScratchTakes&) = delete;
    ScratchTakes& operator=(const ScratchTakes&) = delete;

    // The four arrays, taken at the first call.
    Scratch arrays();

    // The four arrays where they are at hand (the stack's, or taken by an
    // earlier ask), else a scratch that takes them when first asked for
    // (Scratch::withArrays).
    Scratch asNeeded();

    // Whether every block of 4 MiB or more (and at least one) is backed by
    // huge pages on request: then writing the scratch costs little more than
    // reading the inputs, and the search copies its open values early. False
    // before the arrays are taken.
    bool hugePages() const { return hugePages_; }

   private:
    static constexpr int kTakes = 4;
    void take();
    void release();
    std::size_t m_;
    std::size_t n_;
    double* block_[kTakes] = {};
    int taken_ = 0;
    bool asked_ = false;
    bool hugePages_ = false;
};

}  // namespace drav::kernel
