// Start-up: the application object, its title, the windows, the event loop.

#include "Forms.h"
#include "UnitAbout.h"
#include "UnitMain.h"

int main()
{
    TApplication application;
    try {
        Application->Initialize();
        Application->SetTitle("墨桐星舍文件夹保护器");
        Application->CreateForm(Form1);
        Application->CreateForm(Form3);
        Application->Run();
    } catch (const std::exception& e) {
        // Only a broken build gets here (a form description that does not
        // fit its class): say so and end.
        Application->ShowException(e);
        return 1;
    }
    return 0;
}
