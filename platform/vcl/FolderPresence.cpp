#include "FolderPresence.h"

#include <QObject>
#include <QPointer>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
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

// Mount points as mountinfo writes them (octal escapes for blanks).
std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        size_t pos = 0;
        for (int field = 0; field < 4 && pos != std::string::npos; ++field)
            pos = line.find(' ', pos + 1);
        if (pos == std::string::npos)
            continue;
        const size_t end = line.find(' ', pos + 1);
        const std::string raw = line.substr(pos + 1, end - pos - 1);
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                point += static_cast<char>((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        points.push_back(point);
    }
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

}  // namespace

struct TFolderPresence::TShared {
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::deque<std::string> first;
    std::unordered_set<std::string> asked;  // asked for first since the last CheckAll
    std::string pass;                       // the list of the last CheckAll, '\0' after each
    size_t passPos = 0;
    bool passStarted = false;
    std::unordered_set<std::string> missing;
    std::set<std::string> hungVolumes;
    std::function<void()> notify;  // cleared when the owner goes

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

// One look-up thread, kept for the next folder while it answers in time.
struct Prober {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> job;
    std::optional<TState> result;
    bool abandoned = false;
    std::string volume;
};

void ProberLoop(std::shared_ptr<Prober> p, std::shared_ptr<TFolderPresence::TShared> shared)
{
    const TFolderPresence::TProbe probe = shared->probe;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(p->m);
            p->cv.wait(lock, [&] { return p->job || p->abandoned; });
            if (!p->job)
                return;
            path = *p->job;
        }
        const TState state = probe(path);
        std::unique_lock lock(p->m);
        p->job.reset();
        if (p->abandoned) {
            lock.unlock();
            std::lock_guard sharedLock(shared->m);
            shared->hungVolumes.erase(p->volume);
            return;
        }
        p->result = state;
        p->cv.notify_all();
    }
}

void Runner(std::shared_ptr<TFolderPresence::TShared> s)
{
    std::shared_ptr<Prober> prober;
    std::vector<std::string> mounts;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(s->m);
            s->wake.wait(lock, [&] { return s->stop || !s->first.empty() || s->passPos < s->pass.size(); });
            if (s->stop)
                break;
            if (!s->first.empty()) {
                path = std::move(s->first.front());
                s->first.pop_front();
            } else {
                const size_t end = s->pass.find('\0', s->passPos);
                path = s->pass.substr(s->passPos, end - s->passPos);
                s->passPos = end + 1;
                if (s->passPos >= s->pass.size())
                    s->pass.clear(), s->passPos = 0;
            }
            // Mounts come and go: read them again for each pass.
            const bool reload = (s->passStarted || mounts.empty()) && !s->volumeOf;
            s->passStarted = false;
            lock.unlock();
            if (reload)
                mounts = MountPoints();
        }
        const std::string volume = s->volumeOf ? s->volumeOf(path) : LongestMountOf(path, mounts);
        {
            std::lock_guard lock(s->m);
            if (s->hungVolumes.count(volume))
                continue;
        }
        if (!prober) {
            prober = std::make_shared<Prober>();
            std::thread(ProberLoop, prober, s).detach();
        }
        std::unique_lock lock(prober->m);
        prober->job = path;
        prober->result.reset();
        prober->cv.notify_all();
        if (!prober->cv.wait_for(lock, s->timeout, [&] { return prober->result.has_value(); })) {
            prober->abandoned = true;
            prober->volume = volume;
            lock.unlock();
            {
                std::lock_guard sharedLock(s->m);
                s->hungVolumes.insert(volume);
            }
            prober.reset();
            continue;
        }
        const TState state = *prober->result;
        lock.unlock();
        bool changed = false;
        {
            std::lock_guard sharedLock(s->m);
            if (state == TState::Missing)
                changed = s->missing.insert(path).second;
            else if (state == TState::Present)
                changed = s->missing.erase(path) > 0;
        }
        if (changed)
            s->Notify();
    }
    if (prober) {
        std::lock_guard lock(prober->m);
        prober->abandoned = true;
        prober->cv.notify_all();
    }
}

}  // namespace

// Carries OnChange over to the GUI thread, once for a run of changes.
class TFolderPresence::Notifier : public QObject {
public:
    std::atomic<bool> posted{false};
};

TFolderPresence::TFolderPresence(std::chrono::milliseconds Timeout, TProbe Probe, TVolumeOf VolumeOf)
    : shared_(std::make_shared<TShared>()), notifier_(std::make_unique<Notifier>())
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
