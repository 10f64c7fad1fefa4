/*
 * Reads and writes text and file lists on the desktop clipboard through Qt. GetFiles picks one of
 * the formats on offer and leaves the parsing to the URI list functions; SetFiles offers the same
 * files in two formats at once.
 */
#include "Clipbrd.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "QtBridge.h"
#include "UriList.h"

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

std::string TClipboard::AsText() const { return QApplication::clipboard()->text().toStdString(); }

void TClipboard::SetAsText(const std::string& Value) { QApplication::clipboard()->setText(FromUtf8(Value)); }

int TClipboard::GetFiles(TStrings* Files) const
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return 0;
    std::vector<std::string> paths;
    // The first format present decides. If its list names no local file the result is 0, and the
    // later formats are not tried.
    if (mime->hasFormat(QStringLiteral("text/uri-list"))) {
        const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
        paths = LocalPathsOfUriList(std::string_view(list.constData(), static_cast<size_t>(list.size())));
    } else if (mime->hasFormat(QStringLiteral("x-special/gnome-copied-files"))) {
        const QByteArray list = mime->data(QStringLiteral("x-special/gnome-copied-files"));
        paths = LocalPathsOfCopiedFiles(std::string_view(list.constData(), static_cast<size_t>(list.size())));
    } else if (mime->hasText()) {
        // Typed paths are text; the locale's encoding gives their bytes.
        const QByteArray text = mime->text().toLocal8Bit();
        paths = LocalPathsOfText(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    }
    // Files is appended to, not cleared, so the returned count covers just the paths added here.
    for (const std::string& path : paths)
        Files->Add(path);
    return static_cast<int>(paths.size());
}

void TClipboard::SetFiles(TStrings* Files)
{
    std::string uris;
    QString text;
    for (int i = 0; i < Files->Count(); ++i) {
        const std::string path = Files->Get(i);
        // Lines of a URI list end in CRLF; the reading side trims the '\r' again.
        uris += FileUriOfPath(path) + "\r\n";
        // Line breaks go between the paths, so a single file gives text without one.
        if (i > 0)
            text += '\n';
        text += FromLocalBytes(path);
    }
    auto* mime = new QMimeData;
    // QByteArray copies the bytes, so uris may go out of scope.
    mime->setData(QStringLiteral("text/uri-list"), QByteArray(uris.data(), static_cast<qsizetype>(uris.size())));
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime); // the clipboard owns it
}
