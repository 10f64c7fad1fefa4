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
#include <map>
#include <set>
#include <string>
#include <utility>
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
    // Who may change each protected identity, and what an exec of each
    // allowed one gives, where that is not an allowed program's right; in
    // force from the next SyncProtected and SyncPrograms.
    void SetRights(IdentityRights protectedRights, IdentityRights programRights);
    // Makes the maps hold exactly these identities, writing only what
    // differs from the last call (the first one also clears out what an
    // earlier daemon left). The block devices of the file systems they lie
    // on are protected with them.
    void SyncProtected(const IdentityPaths& inodes);
    void SyncPrograms(const IdentityPaths& programs);
    // Gives the task pid the daemon's right, as if it had executed the daemon.
    void AllowProcess(int pid);
    // Puts back pins that are gone (from the objects this daemon holds) and
    // notes again where the pins' mounts and the loader's folder are; says
    // what it found wrong and did, one line each.
    std::vector<std::string> CheckPlaces();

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
        std::vector<std::pair<FileIdentity, __u32>> entries; // sorted
    };
    void Sync(int mapFd, Applied& applied, const IdentityPaths& wanted, const IdentityRights& rights);
    void SyncDevices(const IdentityPaths& inodes);
    std::vector<std::string> PutPinsBack();
    std::vector<std::string> UpdatePlaces();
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
    UniqueFd devicesMap_;
    UniqueFd placesMap_;
    // Every map and link with its pin's path, so that a pin that went (its
    // bpffs unmounted) can be put back, and protection holds meanwhile.
    std::vector<std::pair<std::string, UniqueFd>> pinned_;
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
    IdentityRights protectedRights_;
    IdentityRights programRights_;
    std::set<__u32> devices_;
    std::set<__u32> daemonDevs_;
    bool devicesKnown_ = false;
    guard_places placesSet_{};
    bool placesKnown_ = false;
};
