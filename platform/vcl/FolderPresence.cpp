#include "FolderPresence.h"

#include "MountTable.h"

#include <QObject>
#include <QPointer>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

using TState = TFolderPresence::TState;

namespace {

TState StatProbe(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? TState::Present : TState::Missing;
    // A folder we may not look into may well exist.
    return errno == ENOENT || errno == ENOTDIR ? TState::Missing : TState::Unknown;
}

std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    for (MountEntry& mount : ReadMountTable())
        points.push_back(std::move(mount.mountPoint));
    return points;
}

std::string LongestMountOf(const std::string& path, const std::vector<std::string>& points)
{
    std::string best = "/";
    for (const std::string& p : points) {
        if (p.size() <= best.size() || !path.starts_with(p))
            continue;
        if (path.size() == p.size() || path[p.size()] == '/')
            best = p;
    }
    return best;
}

} // namespace

struct TFolderPresence::TShared {
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::deque<std::string> first;
    std::unordered_set<std::string> asked; // asked for first since the last CheckAll
    std::string pass;                      // the list of the last CheckAll, '\0' after each
    size_t passPos = 0;
    bool passStarted = false;
    std::unordered_set<std::string> missing;
    std::set<std::string> hungVolumes;
    std::function<void()> notify; // cleared when the owner goes

    std::chrono::milliseconds timeout;
    TProbe probe;
    TVolumeOf volumeOf;

    void Notify()
    {
        std::lock_guard lock(m);
        if (notify)
            notify();
    }
};

namespace {

// One look-up thread, kept for the next batch while it answers in time. It
// takes a batch of folders of one mount at a time: handing each folder over
// on its own would cost two thread switches per folder, more than the look-up.
struct Prober {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> jobs;
    std::vector<TState> results; // the answers so far, in the jobs' order
    bool busy = false;
    bool abandoned = false;
    std::string volume;
};

void ProberLoop(std::shared_ptr<Prober> p, std::shared_ptr<TFolderPresence::TShared> shared)
{
    const TFolderPresence::TProbe probe = shared->probe;
    for (;;) {
        std::vector<std::string> jobs;
        {
            std::unique_lock lock(p->m);
            p->cv.wait(lock, [&] { return p->busy || p->abandoned; });
            if (!p->busy)
                return;
            jobs = p->jobs;
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const TState state = probe(jobs[i]);
            std::unique_lock lock(p->m);
            if (p->abandoned) {
                lock.unlock();
                std::lock_guard sharedLock(shared->m);
                shared->hungVolumes.erase(p->volume);
                return;
            }
            p->results.push_back(state);
            // Done in the same step as the last answer: a prober held up
            // between the two would be taken for a hung one, and its mark
            // would then never be cleared.
            if (i + 1 == jobs.size()) {
                p->busy = false;
                p->cv.notify_all();
            }
        }
    }
}

constexpr std::size_t kBatch = 256;

// The next folder to look at, first those asked for first; nothing when
// there is none. Called with the lock held; take says whether to move on.
std::optional<std::string> NextFolder(TFolderPresence::TShared& s, bool take)
{
    if (!s.first.empty()) {
        std::string path = s.first.front();
        if (take)
            s.first.pop_front();
        return path;
    }
    if (s.passPos >= s.pass.size())
        return std::nullopt;
    const size_t end = s.pass.find('\0', s.passPos);
    std::string path = s.pass.substr(s.passPos, end - s.passPos);
    if (take) {
        s.passPos = end + 1;
        if (s.passPos >= s.pass.size())
            s.pass.clear(), s.passPos = 0;
    }
    return path;
}

void Runner(std::shared_ptr<TFolderPresence::TShared> s)
{
    std::shared_ptr<Prober> prober;
    std::vector<std::string> mounts;
    for (;;) {
        std::vector<std::string> batch;
        std::string volume;
        {
            std::unique_lock lock(s->m);
            s->wake.wait(lock, [&] { return s->stop || !s->first.empty() || s->passPos < s->pass.size(); });
            if (s->stop)
                break;
            // Mounts come and go: read them again for each pass.
            if ((s->passStarted || mounts.empty()) && !s->volumeOf) {
                s->passStarted = false;
                lock.unlock();
                mounts = MountPoints();
                lock.lock();
            }
            s->passStarted = false;
            const auto volumeOf = [&](const std::string& path) {
                return s->volumeOf ? s->volumeOf(path) : LongestMountOf(path, mounts);
            };
            // Folders of one mount, as they come; those of a mount that does
            // not answer are passed over.
            while (batch.size() < kBatch) {
                const std::optional<std::string> next = NextFolder(*s, false);
                if (!next)
                    break;
                const std::string nextVolume = volumeOf(*next);
                if (s->hungVolumes.count(nextVolume)) {
                    NextFolder(*s, true);
                    continue;
                }
                if (!batch.empty() && nextVolume != volume)
                    break;
                volume = nextVolume;
                batch.push_back(*NextFolder(*s, true));
            }
        }
        if (batch.empty())
            continue;
        if (!prober) {
            prober = std::make_shared<Prober>();
            std::thread(ProberLoop, prober, s).detach();
        }
        std::unique_lock lock(prober->m);
        prober->jobs = std::move(batch);
        prober->results.clear();
        prober->busy = true;
        prober->cv.notify_all();
        // Each folder has the timeout to answer: waited for again while
        // answers come.
        bool hung = false;
        std::size_t answered = 0;
        while (!prober->cv.wait_for(lock, s->timeout, [&] { return !prober->busy; })) {
            if (prober->results.size() == answered) {
                hung = true;
                break;
            }
            answered = prober->results.size();
        }
        // The prober works from its own copy of the jobs, even when abandoned.
        const std::vector<std::string> jobs = std::move(prober->jobs);
        const std::vector<TState> results = std::move(prober->results);
        if (hung) {
            // Marked before the prober can see that it was abandoned, so
            // that its late answer finds the mark to clear.
            prober->abandoned = true;
            prober->volume = volume;
            std::lock_guard sharedLock(s->m);
            s->hungVolumes.insert(volume);
        }
        lock.unlock();
        bool changed = false;
        {
            std::lock_guard sharedLock(s->m);
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (results[i] == TState::Missing)
                    changed = s->missing.insert(jobs[i]).second || changed;
                else if (results[i] == TState::Present)
                    changed = s->missing.erase(jobs[i]) > 0 || changed;
            }
        }
        if (hung)
            prober.reset();
        if (changed)
            s->Notify();
    }
    if (prober) {
        std::lock_guard lock(prober->m);
        prober->abandoned = true;
        prober->cv.notify_all();
    }
}

} // namespace

// Carries OnChange over to the GUI thread, once for a run of changes.
class TFolderPresence::Notifier : public QObject {
public:
    std::atomic<bool> posted{false};
};

TFolderPresence::TFolderPresence(std::chrono::milliseconds Timeout, TProbe Probe, TVolumeOf VolumeOf)
    : shared_(std::make_shared<TShared>()),
      notifier_(std::make_unique<Notifier>())
{
    shared_->timeout = Timeout;
    shared_->probe = Probe ? std::move(Probe) : TProbe(StatProbe);
    shared_->volumeOf = std::move(VolumeOf);
    Notifier* notifier = notifier_.get();
    shared_->notify = [this, notifier] {
        if (notifier->posted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            notifier,
            [this, notifier] {
                notifier->posted = false;
                if (OnChange)
                    CallHandler([&] { OnChange(nullptr); });
            },
            Qt::QueuedConnection);
    };
    std::thread(Runner, shared_).detach();
}

TFolderPresence::~TFolderPresence()
{
    std::lock_guard lock(shared_->m);
    shared_->stop = true;
    shared_->notify = nullptr;
    shared_->wake.notify_all();
}

bool TFolderPresence::IsMissing(const std::string& Path) const
{
    std::lock_guard lock(shared_->m);
    return shared_->missing.count(Path) > 0;
}

void TFolderPresence::CheckFirst(const std::string& Path)
{
    std::lock_guard lock(shared_->m);
    if (!shared_->asked.insert(Path).second)
        return;
    shared_->first.push_back(Path);
    shared_->wake.notify_all();
}

void TFolderPresence::CheckAll(const TStrings& List)
{
    std::string pass = List.Text('\0');
    std::lock_guard lock(shared_->m);
    shared_->pass = std::move(pass);
    shared_->passPos = 0;
    shared_->passStarted = true;
    shared_->asked.clear();
    shared_->wake.notify_all();
}
