/*
 * Calls the registration function of each control unit in turn, so that one call prepares the form
 * reader.
 */
#include "StandardClasses.h"

#include "Buttons.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "ImgList.h"
#include "Menus.h"
#include "StdCtrls.h"

void RegisterStandardClasses()
{
    RegisterStdCtrlsClasses();
    RegisterButtonsClasses();
    RegisterExtCtrlsClasses();
    RegisterMenusClasses();
    RegisterImgListClasses();
    RegisterFileCtrlClasses();
}
