// A stand-in for a file manager in the end-to-end tests: a small window at
// a given place which, when dragged from, offers the given files as
// text/uri-list (percent-encoded bytes, copy/move/link), as file managers do.
//
//   e2e_drag_source X Y PATH...

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include "FileUri.h"

#include <cstdio>
#include <string>
#include <vector>

using testsupport::FileUri;

namespace {

class Source : public QWidget {
public:
    explicit Source(std::vector<std::string> paths) : paths_(std::move(paths)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { pressed_ = e->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton) || (e->position().toPoint() - pressed_).manhattanLength() < 4)
            return;
        std::string list;
        for (const auto& path : paths_)
            list += FileUri(path) + "\r\n";
        auto* mime = new QMimeData;
        mime->setData("text/uri-list", QByteArray(list.data(), static_cast<qsizetype>(list.size())));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drop action %d\n", static_cast<int>(done));
        std::fflush(stdout);
    }

private:
    std::vector<std::string> paths_;
    QPoint pressed_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y PATH...\n", argv[0]);
        return 2;
    }
    Source source(std::vector<std::string>(argv + 3, argv + argc));
    source.setWindowTitle("drag source");
    source.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 120, 80);
    source.show();
    return QApplication::exec();
}
