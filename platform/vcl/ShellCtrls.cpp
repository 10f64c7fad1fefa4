/*
 * Watches one folder with inotify and turns a burst of changes into a single OnChange. SetRoot
 * opens a descriptor, a socket notifier drains it when it becomes readable, and each drain
 * restarts a 50 ms timer whose timeout calls the handler. Descriptor, notifier and timer live
 * together in Watch, so dropping watch_ ends the whole chain.
 */
#include "ShellCtrls.h"

#include "PropertyTables.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

struct TShellChangeNotifier::Watch {
    int fd = -1;
    QSocketNotifier* readable = nullptr;
    QTimer settle;

    ~Watch()
    {
        // The notifier goes before the descriptor it listens on is closed.
        delete readable;
        if (fd >= 0)
            close(fd);
    }
};

TShellChangeNotifier::TShellChangeNotifier(TComponent* AOwner) : TComponent(AOwner) {}

const TPropertyTable& TShellChangeNotifier::Properties() const { return NoProperties(); }

TShellChangeNotifier::~TShellChangeNotifier() = default;

void TShellChangeNotifier::SetRoot(const std::string& Value)
{
    root_ = Value;
    watch_.reset();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    // Written in place (modify, close after writing) or replaced by a rename
    // (moved to): both are a new content of a file in the folder.
    constexpr std::uint32_t kEvents
        = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
    if (inotify_add_watch(fd, root_.c_str(), kEvents | IN_ONLYDIR) < 0) {
        close(fd);
        return;
    }
    watch_ = std::make_unique<Watch>();
    watch_->fd = fd;
    watch_->settle.setSingleShot(true);
    watch_->settle.setInterval(50);
    QObject::connect(&watch_->settle, &QTimer::timeout, [this] {
        if (OnChange)
            CallHandler([&] { OnChange(this); });
    });
    watch_->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(watch_->readable, &QSocketNotifier::activated, [this] {
        alignas(inotify_event) char events[4096];
        while (read(watch_->fd, events, sizeof events) > 0) {}
        // Each batch restarts the wait: changes at 0, 30 and 60 ms raise OnChange once, at about
        // 110 ms.
        watch_->settle.start();
    });
}
