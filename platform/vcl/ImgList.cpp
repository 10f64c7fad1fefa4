/*
 * Cuts equally sized images out of one horizontal strip and draws them by index. The cell size
 * must be set before the strip is loaded, because loading checks the picture against it and
 * derives the count; the Bitmap.Picture setter loads at once, with the size known so far.
 */
#include "ImgList.h"
#include "PropertyTables.h"

#include "ClassRegistry.h"
#include "QtBridge.h"

#include <QPainter>
#include <QPixmap>

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

TImageList::~TImageList() = default;

const TPropertyTable& TImageList::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TImageList>(NoProperties())
              .Int("Width", [](TImageList* c, int v) { c->width_ = v; })
              .Int("Height", [](TImageList* c, int v) { c->height_ = v; })
              .Str("Bitmap.Picture", [](TImageList* c, const std::string& v) { c->LoadFromResource(v); });
    return table;
}

const TPropertyTable& TImageList::Properties() const { return ClassProperties(); }

void TImageList::LoadFromResource(const std::string& ResourceName)
{
    source_.LoadFromResource(ResourceName);
    // The size tests come first because they guard the modulo; a 64x16 strip of 16x16 cells passes
    // and gives a count of 4.
    if (width_ <= 0 || height_ <= 0 || source_.Height() != height_ || source_.Width() % width_ != 0)
        throw EPropertyError("picture '" + ResourceName + "' is not a row of " + std::to_string(width_) + "x"
                             + std::to_string(height_) + " images");
    count_ = source_.Width() / width_;
}

void TImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled) const
{
    if (Index < 0 || Index >= Count())
        return;
    QPainter* painter = QtPainter(Canvas->Handle());
    const QPixmap& strip = QtPixmap(source_.Drawing(painter->device()->devicePixelRatioF()));
    const qreal ratio = strip.devicePixelRatio();
    // QPixmap::copy works in device pixels: index 2, width 16 and ratio 2 copy 32 pixels from x =
    // 64.
    QPixmap cell = strip.copy(qRound(Index * width_ * ratio), 0, qRound(width_ * ratio), qRound(height_ * ratio));
    cell.setDevicePixelRatio(ratio);
    if (Enabled) {
        painter->drawPixmap(X, Y, cell);
    } else {
        // Save and restore keep the half opacity from affecting later painting.
        painter->save();
        painter->setOpacity(0.5);
        painter->drawPixmap(X, Y, cell);
        painter->restore();
    }
}

void RegisterImgListClasses() { RegisterClass<TImageList>("TImageList"); }
