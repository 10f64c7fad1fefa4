#pragma once
// The guard's BPF objects: loading the programs that fit the running kernel,
// attaching them, and keeping programs' links and maps pinned in bpffs, so
// that protection outlives the daemon. A daemon that finds pins of an
// earlier one takes them over: it reuses the maps, attaches its own links
// first and only then unpins the old ones, so there is no moment without
// protection.

#include "FileIdentity.h"
#include "GuardAbi.h"
#include "UniqueFd.h"

#include <functional>
#include <string>
#include <vector>

struct ring_buffer;

class GuardObjects {
public:
    // Raises GuardError, with the cause, when a step fails.
    explicit GuardObjects(const std::string& pinDir);
    ~GuardObjects();
    GuardObjects(const GuardObjects&) = delete;
    GuardObjects& operator=(const GuardObjects&) = delete;

    // True when the maps came from an earlier daemon's pins.
    bool TookOver() const { return tookOver_; }
    // Whether walks may skip folders already found clean: only where the
    // kernel lets the guard see every rename through to its end.
    bool WalkCache() const { return walkCache_; }
    // The hooks attached, and those the running kernel lacks.
    const std::vector<std::string>& Attached() const { return attached_; }
    const std::vector<std::string>& Skipped() const { return skipped_; }

    void SetMode(guard_mode mode, unsigned walkLimit);
    // Makes the maps hold exactly these identities, writing only what
    // differs from the last call (the first one also clears out what an
    // earlier daemon left).
    void SyncProtected(const IdentityPaths& inodes);
    void SyncPrograms(const IdentityPaths& programs);
    // Counts the task pid as allowed, as if it had executed an allowed program.
    void AllowProcess(int pid);

    // Delivers each event; Poll waits at most timeoutMs.
    void OnEvent(std::function<void(const guard_event&)> handler);
    int EventFd() const;
    void PollEvents(int timeoutMs);

    // Unpins everything; protection ends when this object goes.
    void RemovePins();

private:
    // What a map holds, as this object last wrote it; unknown at first and
    // after a write failed.
    struct Applied {
        bool known = false;
        std::vector<FileIdentity> identities; // sorted
    };
    void Sync(int mapFd, Applied& applied, const IdentityPaths& wanted);
    // Voids every folder the walks remember as clean.
    void BumpWalkGeneration();
    void TurnWalkCacheOff();

    std::string pinDir_;
    // The maps this object writes and reads. libbpf's own state of the
    // programs (their instructions, BTF and line information, over a
    // megabyte) goes once they are attached and pinned.
    UniqueFd settingsMap_;
    UniqueFd protectedMap_;
    UniqueFd programsMap_;
    UniqueFd taskAllowedMap_;
    UniqueFd eventsMap_;
    // What the kernel side keeps from programs that are not allowed.
    std::vector<__u32> mapIds_;
    std::vector<__u32> programIds_;
    ring_buffer* ring_ = nullptr;
    std::function<void(const guard_event&)> handler_;
    bool tookOver_ = false;
    std::vector<std::string> attached_;
    std::vector<std::string> skipped_;
    std::string linkDir_;
    bool walkCache_ = true;
    // The walk generation, shared with the kernel programs.
    __u64* walkGeneration_ = nullptr;
    Applied protected_;
    Applied programs_;
};
