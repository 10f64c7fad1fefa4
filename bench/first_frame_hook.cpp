// Preloaded (LD_PRELOAD) into a Qt Widgets program by startup_bench, so that
// the program itself needs no timing code and the floor program is timed by
// exactly the same means.
//
// When DUDEZADEZ_BENCH_FIRST_FRAME names an open file descriptor, writes to it
//   app <ns>     when the QApplication has been constructed
//   frame <ns>   when the first frame of a window has been painted and flushed
// with CLOCK_MONOTONIC nanoseconds.
//
// "Painted and flushed": a widget window paints all its widgets and hands the
// backing store to the X server within one Expose or UpdateRequest event. The
// first Paint event of an exposed window arms a zero timer; it fires once that
// event has been handled, i.e. after the flush.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

int g_fd = -1;

void Report(const char* what)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                                static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    if (write(g_fd, line, size_t(n)) < 0) {
        // The bench is gone; nothing to tell.
    }
}

class FirstFrameFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!armed_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QWidget* widget = static_cast<QWidget*>(watched);
            const QWindow* window = widget->window()->windowHandle();
            // Widgets rendered into pixmaps before any window is shown do not count.
            if (window && window->isExposed()) {
                armed_ = true;
                QTimer::singleShot(0, this, [this] {
                    Report("frame");
                    QCoreApplication::instance()->removeEventFilter(this);
                });
            }
        }
        return false;
    }

private:
    bool armed_ = false;
};

void Install()
{
    const char* fd = std::getenv("DUDEZADEZ_BENCH_FIRST_FRAME");
    if (!fd || !*fd)
        return;
    g_fd = std::atoi(fd);
    Report("app");
    auto* filter = new FirstFrameFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
