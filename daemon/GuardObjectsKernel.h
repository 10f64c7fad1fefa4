/*
 * Passes every call on to the one GuardObjects it owns, so that callers can work through the
 * GuardKernel interface. It adds no state, checks or locking, and what GuardObjects asks about
 * order and errors holds here unchanged.
 */
#pragma once
// The kernel side for real: the guard's BPF objects behind GuardKernel.

#include "GuardKernel.h"
#include "GuardObjects.h"

class GuardObjectsKernel final : public GuardKernel {
public:
    // Raises GuardError, with the cause, when loading or pinning fails.
    explicit GuardObjectsKernel(const std::string& pinDir) : objects_(pinDir) {}

    bool TookOver() const override { return objects_.TookOver(); }
    const std::vector<std::string>& Skipped() const override { return objects_.Skipped(); }
    void SetMode(guard_mode mode, unsigned walkLimit) override { objects_.SetMode(mode, walkLimit); }
    void SyncProtected(const IdentityPaths& inodes) override { objects_.SyncProtected(inodes); }
    void SyncPrograms(const IdentityPaths& programs) override { objects_.SyncPrograms(programs); }
    // Taken by value and moved on, so a caller that hands over temporaries causes no copy here.
    void SetRights(IdentityRights protectedRights, IdentityRights programRights) override
    {
        objects_.SetRights(std::move(protectedRights), std::move(programRights));
    }
    std::vector<std::string> CheckPlaces() override { return objects_.CheckPlaces(); }
    void AllowProcess(int pid) override { objects_.AllowProcess(pid); }
    void OnEvent(std::function<void(const guard_event&)> handler) override { objects_.OnEvent(std::move(handler)); }
    int EventFd() const override { return objects_.EventFd(); }
    void PollEvents(int timeoutMs) override { objects_.PollEvents(timeoutMs); }
    void RemovePins() override { objects_.RemovePins(); }

private:
    // Held by value: an error while it is built leaves no half-made object, and its descriptors
    // last no longer than this one.
    GuardObjects objects_;
};
