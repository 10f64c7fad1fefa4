#include "GuardObjects.h"

#include "GuardError.h"
#include "KernelSupport.h"
#include "guard.skel.h"

#include <algorithm>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long kBpfFsMagic = 0xcafe4a11;

// The settings name every map, program and link of ours, which the kernel
// side keeps from programs that are not allowed: all must fit.
static_assert(sizeof(guard::maps) / sizeof(bpf_map*) <= sizeof(guard_settings::map_ids) / sizeof(__u32));
static_assert(sizeof(guard::progs) / sizeof(bpf_program*) <= sizeof(guard_settings::prog_ids) / sizeof(__u32));
static_assert(sizeof(guard::progs) / sizeof(bpf_program*) <= sizeof(guard_settings::link_ids) / sizeof(__u32));

std::string Cause(int err) { return std::strerror(err < 0 ? -err : err); }

// bpffs under the pin folder's parent, mounted when missing.
void EnsureBpfFs(const std::string& pinDir)
{
    const fs::path parent = fs::path(pinDir).parent_path();
    struct statfs st {};
    if (statfs(parent.c_str(), &st) == 0 && st.f_type == kBpfFsMagic)
        return;
    std::error_code ignored;
    fs::create_directories(parent, ignored);
    if (mount("bpf", parent.c_str(), "bpf", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700") != 0)
        throw GuardError("cannot mount bpffs on " + parent.string() + ": " + Cause(errno));
}

// The program's hook, from its section name "lsm/<hook>" (or the kernel
// function, for "fexit/<function>").
std::string HookOf(const bpf_program* program)
{
    const std::string section = bpf_program__section_name(program);
    return section.substr(section.find('/') + 1);
}

// Programs run after a kernel function returns: they keep the walks' cache
// right, and without them the cache is off rather than the guard.
bool IsTracing(const bpf_program* program)
{
    return std::string(bpf_program__section_name(program)).rfind("fexit/", 0) == 0;
}

struct SkeletonDeleter {
    void operator()(guard* skeleton) const { guard__destroy(skeleton); }
};
using Skeleton = std::unique_ptr<guard, SkeletonDeleter>;

// A descriptor of the map of our own, which outlives libbpf's.
UniqueFd OwnDescriptor(const bpf_map* map)
{
    UniqueFd fd(fcntl(bpf_map__fd(map), F_DUPFD_CLOEXEC, 3));
    if (!fd.Valid())
        throw GuardError(std::string("cannot keep the map ") + bpf_map__name(map) + ": " + Cause(errno));
    return fd;
}

template <typename Info> __u32 IdOf(int fd)
{
    Info info{};
    __u32 size = sizeof(info);
    return bpf_obj_get_info_by_fd(fd, &info, &size) == 0 ? info.id : 0;
}

// The object's bytes are read only while loading: their pages (read-only,
// backed by the executable) go back once libbpf is done with them, rather
// than being counted against the daemon for as long as it runs.
void ReleaseObjectBytes()
{
    std::size_t size = 0;
    const auto* bytes = static_cast<const char*>(guard__elf_bytes(&size));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(page - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

std::vector<fs::path> LinkFolders(const std::string& pinDir)
{
    std::vector<fs::path> folders;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(pinDir, failed))
        if (entry.path().filename().string().rfind("links-", 0) == 0)
            folders.push_back(entry.path());
    return folders;
}

} // namespace

GuardObjects::GuardObjects(const std::string& pinDir) : pinDir_(pinDir)
{
    EnsureBpfFs(pinDir_);
    std::error_code failed;
    fs::create_directories(pinDir_ + "/maps", failed);
    if (failed)
        throw GuardError("cannot make the pin folder " + pinDir_ + ": " + failed.message());

    Skeleton skeleton(guard__open());
    if (skeleton == nullptr)
        throw GuardError("cannot open the guard's BPF object: " + Cause(errno));

    // libbpf refuses the whole object when one program's hook is missing, so
    // the programs for hooks this kernel lacks are not loaded at all, and of
    // the two prototypes of inode_setattr only the kernel's own. The kernel's
    // BTF read for this goes before libbpf reads its own copy to load.
    bpf_program* program;
    {
        KernelHooks hooks;
        bpf_object__for_each_program(program, skeleton->obj)
        {
            const std::string hook = HookOf(program);
            bool load = IsTracing(program) ? hooks.HasFunction(hook) : hooks.Has(hook);
            if (IsTracing(program) && !load)
                walkCache_ = false;
            if (hook == "inode_setattr") {
                const int wanted = hooks.ArgumentCount(hook);
                const std::string name = bpf_program__name(program);
                load = name == "guard_setattr_" + std::to_string(wanted);
            }
            bpf_program__set_autoload(program, load);
            (load ? attached_ : skipped_).push_back(std::string(bpf_program__name(program)) + " (" + hook + ")");
        }
    }

    bpf_map* map;
    bpf_object__for_each_map(map, skeleton->obj)
    {
        const std::string pin = pinDir_ + "/maps/" + bpf_map__name(map);
        const int fd = bpf_obj_get(pin.c_str());
        if (fd < 0)
            continue;
        const int err = bpf_map__reuse_fd(map, fd);
        close(fd);
        if (err != 0)
            throw GuardError("cannot take over the pinned map " + pin + ": " + Cause(err));
        tookOver_ = true;
    }

    if (const int err = guard__load(skeleton.get()); err != 0)
        throw GuardError("the kernel refused the guard's BPF programs: " + Cause(err));
    settingsMap_ = OwnDescriptor(skeleton->maps.settings);
    protectedMap_ = OwnDescriptor(skeleton->maps.protected_inodes);
    programsMap_ = OwnDescriptor(skeleton->maps.allowed_programs);
    taskAllowedMap_ = OwnDescriptor(skeleton->maps.task_allowed);
    eventsMap_ = OwnDescriptor(skeleton->maps.events);
    devicesMap_ = OwnDescriptor(skeleton->maps.protected_devices);
    placesMap_ = OwnDescriptor(skeleton->maps.places);

    void* shared = mmap(nullptr, sizeof(__u64), PROT_READ | PROT_WRITE, MAP_SHARED,
                        bpf_map__fd(skeleton->maps.walk_generation), 0);
    if (shared == MAP_FAILED) {
        walkCache_ = false;
        skipped_.push_back("the walks' cache: cannot map the walk generation: " + Cause(errno));
    } else {
        walkGeneration_ = static_cast<__u64*>(shared);
    }

    bpf_object__for_each_map(map, skeleton->obj)
    {
        const std::string pin = pinDir_ + "/maps/" + bpf_map__name(map);
        pinned_.emplace_back(pin, OwnDescriptor(map));
        if (access(pin.c_str(), F_OK) == 0)
            continue;
        if (const int err = bpf_map__pin(map, pin.c_str()); err != 0)
            throw GuardError("cannot pin " + pin + ": " + Cause(err));
    }

    // New links first, in a folder of their own; the old ones go after.
    const std::vector<fs::path> oldLinks = LinkFolders(pinDir_);
    unsigned generation = 0;
    for (const fs::path& folder : oldLinks)
        generation = std::max(generation, static_cast<unsigned>(std::stoul(folder.filename().string().substr(6))));
    linkDir_ = pinDir_ + "/links-" + std::to_string(generation + 1);
    fs::create_directories(linkDir_, failed);
    if (failed)
        throw GuardError("cannot make " + linkDir_ + ": " + failed.message());
    bpf_object__for_each_program(program, skeleton->obj)
    {
        if (!bpf_program__autoload(program))
            continue;
        const bool tracing = IsTracing(program);
        bpf_link* link = tracing ? bpf_program__attach_trace(program) : bpf_program__attach_lsm(program);
        if (link == nullptr && tracing) {
            const std::string name = std::string(bpf_program__name(program)) + " (" + HookOf(program) + ")";
            walkCache_ = false;
            skipped_.push_back(name + ": cannot attach (" + Cause(errno) + "), so walks are not cached");
            attached_.erase(std::remove(attached_.begin(), attached_.end(), name), attached_.end());
            continue;
        }
        if (link == nullptr)
            throw GuardError(std::string("cannot attach ") + bpf_program__name(program) + ": " + Cause(errno));
        const std::string pin = linkDir_ + "/" + bpf_program__name(program);
        if (const int err = bpf_link__pin(link, pin.c_str()); err != 0)
            throw GuardError("cannot pin " + pin + ": " + Cause(err));
        // The pin holds the link now, and a descriptor of ours too while
        // this process runs; the pin alone after it.
        UniqueFd own(fcntl(bpf_link__fd(link), F_DUPFD_CLOEXEC, 3));
        bpf_link__disconnect(link);
        bpf_link__destroy(link);
        if (!own.Valid())
            throw GuardError("cannot keep the link " + pin + ": " + Cause(errno));
        pinned_.emplace_back(pin, std::move(own));
    }
    // Before the old links go: their rename hooks may be the only ones left
    // that keep an earlier daemon's cache right.
    if (!walkCache_)
        TurnWalkCacheOff();
    for (const fs::path& folder : oldLinks)
        fs::remove_all(folder, failed);

    ring_ = ring_buffer__new(
        eventsMap_.Get(),
        [](void* context, void* data, size_t size) {
            auto* self = static_cast<GuardObjects*>(context);
            if (self->handler_ && size >= sizeof(guard_event))
                self->handler_(*static_cast<const guard_event*>(data));
            return 0;
        },
        this, nullptr);
    if (ring_ == nullptr)
        throw GuardError("cannot read the guard's events: " + Cause(errno));

    for (map = bpf_object__next_map(skeleton->obj, nullptr); map; map = bpf_object__next_map(skeleton->obj, map))
        mapIds_.push_back(IdOf<bpf_map_info>(bpf_map__fd(map)));
    bpf_object__for_each_program(program, skeleton->obj)
    {
        if (bpf_program__autoload(program))
            programIds_.push_back(IdOf<bpf_prog_info>(bpf_program__fd(program)));
    }
    // The pins and links hold the maps and programs from here on.
    skeleton.reset();
    ReleaseObjectBytes();
    malloc_trim(0);
}

GuardObjects::~GuardObjects()
{
    if (walkGeneration_ != nullptr)
        munmap(walkGeneration_, sizeof(__u64));
    ring_buffer__free(ring_);
}

void GuardObjects::SetMode(guard_mode mode, unsigned walkLimit)
{
    guard_settings settings{};
    settings.mode = mode;
    settings.walk_limit = walkLimit;
    settings.walk_cache = walkCache_ ? 1 : 0;

    std::copy_n(mapIds_.begin(), std::min(mapIds_.size(), std::size(settings.map_ids)), settings.map_ids);
    std::copy_n(programIds_.begin(), std::min(programIds_.size(), std::size(settings.prog_ids)), settings.prog_ids);
    int n = 0;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(linkDir_, failed)) {
        const int fd = bpf_obj_get(entry.path().c_str());
        if (fd < 0)
            continue;
        bpf_link_info info{};
        __u32 size = sizeof(info);
        if (n < 40 && bpf_obj_get_info_by_fd(fd, &info, &size) == 0)
            settings.link_ids[n++] = info.id;
        close(fd);
    }

    const __u32 zero = 0;
    if (bpf_map_update_elem(settingsMap_.Get(), &zero, &settings, BPF_ANY) != 0)
        throw GuardError("cannot set the guard's mode: " + Cause(errno));
    BumpWalkGeneration();
    UpdatePlaces();
}

void GuardObjects::BumpWalkGeneration()
{
    // An atomic add on the page the kernel programs read and bump too, after
    // the map writes it follows: no increment of theirs is lost, and a walk
    // that reads the new generation sees the new maps.
    if (walkGeneration_ != nullptr)
        __atomic_fetch_add(walkGeneration_, 1, __ATOMIC_SEQ_CST);
}

void GuardObjects::TurnWalkCacheOff()
{
    // Only this daemon writes the settings, so reading and writing back
    // loses nothing.
    const __u32 zero = 0;
    guard_settings settings{};
    if (bpf_map_lookup_elem(settingsMap_.Get(), &zero, &settings) != 0)
        throw GuardError("cannot read the guard's settings: " + Cause(errno));
    settings.walk_cache = 0;
    if (bpf_map_update_elem(settingsMap_.Get(), &zero, &settings, BPF_ANY) != 0)
        throw GuardError("cannot turn the walks' cache off: " + Cause(errno));
}

namespace {

guard_inode_key KeyOf(const FileIdentity& identity)
{
    guard_inode_key key{};
    key.dev = identity.dev;
    key.ino = identity.ino;
    return key;
}

// Writes keys with their values into the map, many in one system call
// where the kernel can; raises GuardError naming the path of the one it
// refused.
void WriteKeys(int fd, const std::vector<guard_inode_key>& keys, const std::vector<__u32>& values,
               const IdentityPaths& paths)
{
    if (keys.empty())
        return;
    __u32 count = static_cast<__u32>(keys.size());
    if (bpf_map_update_batch(fd, keys.data(), values.data(), &count, nullptr) == 0 && count == keys.size())
        return;
    // One at a time from where the batch stopped, which also names the
    // entry the kernel refuses.
    for (std::size_t i = count <= keys.size() ? count : 0; i < keys.size(); ++i) {
        if (bpf_map_update_elem(fd, &keys[i], &values[i], BPF_ANY) != 0) {
            const int cause = errno;
            const std::string_view* path = FindPath(paths, FileIdentity{keys[i].dev, keys[i].ino});
            throw GuardError("cannot protect " + std::string(path ? *path : "?") + ": " + Cause(cause));
        }
    }
}

// The identities a map holds with their values, sorted: in batches of many
// keys a system call where the kernel can, one key a call otherwise.
std::vector<std::pair<FileIdentity, __u32>> EntriesIn(int fd)
{
    std::vector<guard_inode_key> keys;
    std::vector<__u32> values;
    constexpr __u32 kBatch = 4096;
    __u32 token = 0;
    bool batched = true;
    for (bool first = true;; first = false) {
        const std::size_t at = keys.size();
        keys.resize(at + kBatch);
        values.resize(at + kBatch);
        __u32 count = kBatch;
        const int err = bpf_map_lookup_batch(fd, first ? nullptr : &token, &token, keys.data() + at, values.data() + at,
                                             &count, nullptr);
        const int cause = errno;
        keys.resize(at + (err == 0 || cause == ENOENT ? count : 0));
        if (err == 0)
            continue;
        batched = cause == ENOENT;
        break;
    }
    if (!batched) {
        keys.clear();
        values.clear();
        guard_inode_key key{}, next{};
        const void* previous = nullptr;
        while (bpf_map_get_next_key(fd, previous, &next) == 0) {
            __u32 value = 0;
            bpf_map_lookup_elem(fd, &next, &value);
            keys.push_back(next);
            values.push_back(value);
            key = next;
            previous = &key;
        }
    }
    std::vector<std::pair<FileIdentity, __u32>> entries;
    entries.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        entries.emplace_back(FileIdentity{keys[i].dev, keys[i].ino}, values[i]);
    std::sort(entries.begin(), entries.end());
    return entries;
}

void DeleteKeys(int fd, const std::vector<guard_inode_key>& keys)
{
    if (keys.empty())
        return;
    __u32 count = static_cast<__u32>(keys.size());
    if (bpf_map_delete_batch(fd, keys.data(), &count, nullptr) == 0 && count == keys.size())
        return;
    // The batch stops at a key that is gone already; the rest one by one.
    for (const guard_inode_key& key : keys)
        bpf_map_delete_elem(fd, &key);
}

} // namespace

void GuardObjects::SetRights(IdentityRights protectedRights, IdentityRights programRights)
{
    protectedRights_ = std::move(protectedRights);
    programRights_ = std::move(programRights);
}

void GuardObjects::Sync(int mapFd, Applied& applied, const IdentityPaths& wanted, const IdentityRights& rights)
{
    // Not known at first (an earlier daemon's entries may be there) or after
    // a write failed: what the map holds is read from it.
    if (!applied.known)
        applied.entries = EntriesIn(mapFd);

    const auto valueOf = [&](const FileIdentity& identity) {
        const auto found = rights.find(identity);
        return found != rights.end() ? found->second : __u32(GUARD_RIGHT_PROGRAM);
    };
    // Add (or change) first, then remove what is no longer wanted: an entry
    // kept in both lists is never absent in between.
    std::vector<guard_inode_key> add, remove;
    std::vector<__u32> values;
    auto old = applied.entries.begin();
    for (const auto& entry : wanted) {
        const FileIdentity& identity = entry.first;
        while (old != applied.entries.end() && old->first < identity)
            remove.push_back(KeyOf((old++)->first));
        const __u32 value = valueOf(identity);
        if (old != applied.entries.end() && old->first == identity && (old++)->second == value)
            continue;
        add.push_back(KeyOf(identity));
        values.push_back(value);
    }
    while (old != applied.entries.end())
        remove.push_back(KeyOf((old++)->first));

    // Unknown until every write is through.
    applied.known = false;
    WriteKeys(mapFd, add, values, wanted);
    DeleteKeys(mapFd, remove);
    // In the memory it had: a long list changed by a few entries then
    // needs none new.
    applied.entries.resize(wanted.size());
    std::transform(wanted.begin(), wanted.end(), applied.entries.begin(),
                   [&](const auto& entry) { return std::make_pair(entry.first, valueOf(entry.first)); });
    applied.known = true;
}

void GuardObjects::SyncDevices(const IdentityPaths& inodes)
{
    // Block devices only: a file system without one (major 0) has nothing
    // below it to write.
    std::set<__u32> wanted;
    for (const auto& entry : inodes)
        if (entry.first.dev >> 20 != 0)
            wanted.insert(entry.first.dev);
    if (devicesKnown_ && wanted == devices_)
        return;
    devicesKnown_ = false;
    __u32 key = 0, next = 0;
    std::vector<__u32> stale;
    for (const __u32* previous = nullptr; bpf_map_get_next_key(devicesMap_.Get(), previous, &next) == 0;
         previous = &key) {
        if (!wanted.count(next))
            stale.push_back(next);
        key = next;
    }
    const __u32 one = 1;
    for (const __u32 device : wanted)
        if (bpf_map_update_elem(devicesMap_.Get(), &device, &one, BPF_ANY) != 0)
            throw GuardError("cannot protect the block device " + MountTableDevice(device) + ": " + Cause(errno));
    for (const __u32 device : stale)
        bpf_map_delete_elem(devicesMap_.Get(), &device);
    devices_ = std::move(wanted);
    devicesKnown_ = true;
}

void GuardObjects::SyncProtected(const IdentityPaths& inodes)
{
    // A folder newly protected voids what the walks found clean, also when
    // the writes stopped halfway.
    try {
        Sync(protectedMap_.Get(), protected_, inodes, protectedRights_);
    } catch (...) {
        BumpWalkGeneration();
        throw;
    }
    BumpWalkGeneration();
    SyncDevices(inodes);
    // Where the daemon's own folders lie, the file systems on which an
    // allowed program's changes are looked at.
    daemonDevs_.clear();
    for (const auto& [identity, value] : protectedRights_)
        if ((value & GUARD_RIGHT_MASK) == GUARD_RIGHT_DAEMON)
            daemonDevs_.insert(identity.dev);
    UpdatePlaces();
}

void GuardObjects::SyncPrograms(const IdentityPaths& programs)
{
    Sync(programsMap_.Get(), programs_, programs, programRights_);
}

std::vector<std::string> GuardObjects::CheckPlaces()
{
    std::vector<std::string> said = PutPinsBack();
    const std::vector<std::string> places = UpdatePlaces();
    said.insert(said.end(), places.begin(), places.end());
    return said;
}

std::vector<std::string> GuardObjects::PutPinsBack()
{
    std::vector<std::string> said;
    bool mounted = false;
    for (const auto& [pin, fd] : pinned_) {
        if (access(pin.c_str(), F_OK) == 0)
            continue;
        try {
            if (!mounted)
                EnsureBpfFs(pinDir_);
            mounted = true;
            std::error_code failed;
            fs::create_directories(fs::path(pin).parent_path(), failed);
            if (bpf_obj_pin(fd.Get(), pin.c_str()) != 0)
                throw GuardError(Cause(errno));
            said.push_back("the pin " + pin + " was gone; pinned again");
        } catch (const GuardError& e) {
            said.push_back("the pin " + pin + " is gone and cannot be put back (" + e.what()
                           + "); protection lasts while the daemon runs");
        }
    }
    return said;
}

namespace {

// The mount holding path and every mount above it, by id, as this process
// sees them.
std::vector<__u32> MountsHolding(const std::string& path)
{
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &st) != 0 || !(st.stx_mask & STATX_MNT_ID))
        return {};
    std::map<__u32, __u32> parents;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        unsigned long id = 0, parent = 0;
        if (std::sscanf(line.c_str(), "%lu %lu", &id, &parent) == 2)
            parents[static_cast<__u32>(id)] = static_cast<__u32>(parent);
    }
    std::vector<__u32> ids;
    for (__u32 id = static_cast<__u32>(st.stx_mnt_id); ids.size() < GUARD_PIN_MOUNTS;) {
        ids.push_back(id);
        const auto up = parents.find(id);
        if (up == parents.end() || up->second == id || !parents.count(up->second))
            break;
        id = up->second;
    }
    return ids;
}

} // namespace

std::vector<std::string> GuardObjects::UpdatePlaces()
{
    guard_places places{};
    const std::vector<__u32> mounts = MountsHolding(pinDir_);
    std::copy(mounts.begin(), mounts.end(), places.pin_mounts);
    std::copy_n(daemonDevs_.begin(), std::min<std::size_t>(daemonDevs_.size(), GUARD_DAEMON_DEVS), places.daemon_devs);
    struct stat ns {};
    if (stat("/proc/self/ns/mnt", &ns) == 0)
        places.mount_ns = static_cast<__u32>(ns.st_ino);
    struct stat etc {};
    if (stat("/etc", &etc) == 0) {
        places.preload_folder.dev = KernelDeviceNumber(etc.st_dev);
        places.preload_folder.ino = etc.st_ino;
    }
    if (placesKnown_ && std::memcmp(&places, &placesSet_, sizeof(places)) == 0)
        return {};
    const __u32 zero = 0;
    if (bpf_map_update_elem(placesMap_.Get(), &zero, &places, BPF_ANY) != 0)
        return {"cannot note where the pins are mounted: " + Cause(errno)};
    std::vector<std::string> said;
    if (placesKnown_ && std::memcmp(places.pin_mounts, placesSet_.pin_mounts, sizeof(places.pin_mounts)) != 0)
        said.push_back("the mounts that hold the pins changed; the new ones are kept from being unmounted");
    placesSet_ = places;
    placesKnown_ = true;
    return said;
}

void GuardObjects::AllowProcess(int pid)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        throw GuardError("cannot open process " + std::to_string(pid) + ": " + Cause(errno));
    const __u32 daemon = GUARD_RIGHT_DAEMON;
    const int err = bpf_map_update_elem(taskAllowedMap_.Get(), &pidfd, &daemon, BPF_ANY);
    const int cause = errno;
    close(pidfd);
    if (err != 0)
        throw GuardError("cannot allow process " + std::to_string(pid) + ": " + Cause(cause));
}

void GuardObjects::OnEvent(std::function<void(const guard_event&)> handler) { handler_ = std::move(handler); }

int GuardObjects::EventFd() const { return ring_buffer__epoll_fd(ring_); }

void GuardObjects::PollEvents(int timeoutMs) { ring_buffer__poll(ring_, timeoutMs); }

void GuardObjects::RemovePins()
{
    std::error_code failed;
    for (const fs::path& folder : LinkFolders(pinDir_))
        fs::remove_all(folder, failed);
    fs::remove_all(pinDir_ + "/maps", failed);
    fs::remove(pinDir_, failed);
}
