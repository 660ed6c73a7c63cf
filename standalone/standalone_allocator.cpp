// mxMalloc and mxFree backed by malloc and free.
//
// Like a host, mxMalloc never returns null: when memory runs out it stops the
// program with a message. A request of 0 bytes still yields a distinct block
// that mxFree accepts. A recorder's hook can make it throw instead.

#include "standalone_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

using drav::standalone::AllocatorEvent;
using drav::standalone::AllocatorRecorder;

struct Ledger {
    bool recording = false;
    AllocatorRecorder::TakeHook beforeTake = nullptr;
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
    l.beforeTake = nullptr;
    l.events.clear();
    l.live.clear();
}

AllocatorRecorder::~AllocatorRecorder() {
    auto& l = ledger();
    l.recording = false;
    l.beforeTake = nullptr;
}

const std::vector<AllocatorEvent>& AllocatorRecorder::events() const { return ledger().events; }

std::size_t AllocatorRecorder::outstandingBlocks() const { return ledger().live.size(); }

void AllocatorRecorder::beforeTake(TakeHook hook) { ledger().beforeTake = hook; }

}  // namespace drav::standalone

extern "C" void* mxMalloc(std::size_t bytes) {
    if (auto& l = ledger(); l.recording && l.beforeTake != nullptr) {
        l.beforeTake(bytes);
    }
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
