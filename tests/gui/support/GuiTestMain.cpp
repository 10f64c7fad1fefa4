// Entry of every GUI test program: Qt's offscreen platform unless told
// otherwise, private runtime and state folders, and one application object.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Forms.h"
#include "TempFolder.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt wants a runtime folder that only its owner may use.
    const testsupport::TempFolder runtime("dudezadez-runtime");
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // Save remembers the listed folders there, not in the user's own state.
    const testsupport::TempFolder state("dudezadez-state");
    setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    TApplication application;
    Application->Initialize();
    Application->SetTitle("墨桐星舍文件夹保护器");
    return RUN_ALL_TESTS();
}
