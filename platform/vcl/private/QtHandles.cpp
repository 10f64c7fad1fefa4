#include "QtHandles.h"

#include <QFile>

QIcon IconOf(const TPicture& Picture)
{
    QIcon icon(PixmapOf(Picture));
    const QString densePath = ":/pictures/" + FromUtf8(Picture.DenseResourceName());
    if (QFile::exists(densePath))
        icon.addFile(densePath); // read only when a dense screen needs it
    return icon;
}
