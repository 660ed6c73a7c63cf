// mxMalloc and mxFree backed by malloc and free.
//
// Like a host, mxMalloc never returns null: when memory runs out it stops the
// program with a message. A request of 0 bytes still yields a distinct block
// that mxFree accepts.

#include "standalone_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

using drav::standalone::AllocatorEvent;

struct Ledger {
    bool recording = false;
    std::vector<AllocatorEvent> events;
    std::unordered_map<const void*, std::size_t> live;
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

[[noreturn]] void stop(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace

namespace drav::standalone {

AllocatorRecorder::AllocatorRecorder() {
    auto& l = ledger();
    l.recording = true;
    l.events.clear();
    l.live.clear();
}

AllocatorRecorder::~AllocatorRecorder() { ledger().recording = false; }

const std::vector<AllocatorEvent>& AllocatorRecorder::events() const { return ledger().events; }

std::size_t AllocatorRecorder::outstandingBlocks() const { return ledger().live.size(); }

}  // namespace drav::standalone

extern "C" void* mxMalloc(std::size_t bytes) {
    void* ptr = std::malloc(bytes > 0 ? bytes : 1);
    if (ptr == nullptr) {
        std::fprintf(stderr, "drav: mxMalloc could not supply %zu bytes\n", bytes);
        stop("drav: out of memory");
    }
    if (auto& l = ledger(); l.recording) {
        l.live.emplace(ptr, bytes);
        l.events.push_back({AllocatorEvent::Kind::take, bytes, ptr});
    }
    return ptr;
}

extern "C" void mxFree(void* ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (auto& l = ledger(); l.recording) {
        const auto it = l.live.find(ptr);
        if (it == l.live.end()) {
            stop("drav: mxFree of a block that mxMalloc did not supply while recording");
        }
        l.events.push_back({AllocatorEvent::Kind::release, it->second, ptr});
        l.live.erase(it);
    }
    std::free(ptr);
}
