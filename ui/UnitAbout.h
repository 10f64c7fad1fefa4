#pragma once
// The About window: the program's icon and name, and a button that closes it.

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TForm3 : public TForm {
public: // published: bound by name from UnitAbout.dfm
    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TButton* Button1 = nullptr;
    TPanel* Panel1 = nullptr;
    void Button1Click(TObject* Sender);

public:
    explicit TForm3(TComponent* Owner);
    const TPublishedTable& Published() const override;
};

extern TForm3* Form3;
