// Entry of every GUI test program: Qt's offscreen platform unless told
// otherwise, a private runtime folder, and one application object.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include "Forms.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    TApplication application;
    Application->Initialize();
    Application->SetTitle("墨桐星舍文件夹保护器");
    return RUN_ALL_TESTS();
}
