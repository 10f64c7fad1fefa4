#pragma once
// What the daemon asks of the kernel side: the maps that hold the list in
// force, the guard's mode, and the events the programs send. GuardObjects
// does it for real (GuardObjectsKernel); the unit tests put a stand-in here
// so that the daemon's passes run without BPF.

#include "FileIdentity.h"
#include "GuardAbi.h"

#include <functional>
#include <string>
#include <vector>

class GuardKernel {
public:
    virtual ~GuardKernel() = default;

    // True when the maps came from an earlier daemon's pins.
    virtual bool TookOver() const = 0;
    // The hooks the running kernel lacks.
    virtual const std::vector<std::string>& Skipped() const = 0;

    virtual void SetMode(guard_mode mode, unsigned walkLimit) = 0;
    // The maps hold exactly these identities afterwards.
    virtual void SyncProtected(const IdentityPaths& inodes) = 0;
    virtual void SyncPrograms(const IdentityPaths& programs) = 0;
    // Who may change each protected identity and what an exec of each
    // allowed one gives, where that is not an allowed program's right; in
    // force from the next syncs (GuardObjects::SetRights).
    virtual void SetRights(IdentityRights protectedRights, IdentityRights programRights)
    {
        (void)protectedRights;
        (void)programRights;
    }
    // Puts back pins that went and notes again where the guard's places
    // are; says what it found wrong, one line each.
    virtual std::vector<std::string> CheckPlaces() { return {}; }
    // Counts the task pid as allowed.
    virtual void AllowProcess(int pid) = 0;

    virtual void OnEvent(std::function<void(const guard_event&)> handler) = 0;
    // Readable when events wait; PollEvents delivers them.
    virtual int EventFd() const = 0;
    virtual void PollEvents(int timeoutMs) = 0;

    // Protection ends: nothing is left pinned.
    virtual void RemovePins() = 0;
};
