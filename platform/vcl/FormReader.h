#pragma once
// Reads a form description, the class library's text form syntax:
//
//   object Form1: TForm1
//     Caption = '墨桐星舍文件夹保护器'
//     Font.Style = [fsBold]
//     OnCreate = FormCreate
//     object Button1: TSpeedButton
//       Left = 47
//     end
//   end
//
// Components are created by class name from the registry (Classes.h), their
// properties set through their classes' property tables, each object stored
// in the form's published field of the same name, and each event bound to
// the published handler it names. Anything unknown or ill-typed is an
// EReadError naming the file and line: a renamed handler or field fails the
// first time the form is read, never silently.

#include <string>
#include <vector>

#include "Classes.h"
#include "PropertyTables.h"
#include "Published.h"

class EReadError : public Exception {
public:
    using Exception::Exception;
};

struct TDfmObject {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<std::pair<std::string, TDfmValue>> properties;
    std::vector<TDfmObject> children;
};

// Parses the text; FileName only names the file in error messages.
TDfmObject ParseFormDescription(const std::string& Text, const std::string& FileName);

// Builds the form's components from the text into Form, which must be an
// instance of the form class that Published describes.
void ReadForm(TComponent* Form, const TPublishedTable& Published, const std::string& Text, const std::string& FileName);
