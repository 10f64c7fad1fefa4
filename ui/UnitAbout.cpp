#include "UnitAbout.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(TComponent* Owner) : TForm(Owner)
{
    LoadFormDescription();
    // Told by what it shows, not by the window it is in.
    Image1->SetAccessibleName("墨桐星舍文件夹保护器图标");
    // Only its frame shows, around the button; its caption is hidden.
    Panel1->SetDecorative(true);
}

const TPublishedTable& TForm3::Published() const
{
    static const TPublishedTable table = TPublished<TForm3>("TForm3", ":/forms/UnitAbout.dfm")
                                             .Field("Image1", &TForm3::Image1)
                                             .Field("Label1", &TForm3::Label1)
                                             .Field("Button1", &TForm3::Button1)
                                             .Field("Panel1", &TForm3::Panel1)
                                             .Handler("Button1Click", &TForm3::Button1Click);
    return table;
}

void TForm3::Button1Click(TObject*) { Close(); }
