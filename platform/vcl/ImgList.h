#pragma once
// A list of equally sized images cut from one picture.

#include <string>

#include "Classes.h"
#include "Graphics.h"

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* AOwner);
    ~TImageList() override;
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return count_; }
    // Loads the images from one embedded picture, a row of Width x Height cells.
    void LoadFromResource(const std::string& ResourceName);
    void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true) const;

private:
    int width_ = 16;
    int height_ = 16;
    int count_ = 0;
    TPicture source_;
};

// Makes this unit's classes known to the form reader.
void RegisterImgListClasses();
