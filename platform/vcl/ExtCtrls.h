#pragma once
// Image, panel and timer.

#include <memory>

#include "Controls.h"

class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    const TPicture& Picture() const { return picture_; }
    void SetPicture(const std::string& ResourceName);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);

private:
    void FitToPicture();

    TPicture picture_;
    bool autoSize_ = false;
};

enum TBevelCut {
    bvNone,
    bvLowered,
    bvRaised,
    bvSpace
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    TBevelCut BevelInner() const { return bevelInner_; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelInner(TBevelCut Value);
    void SetBevelOuter(TBevelCut Value);
    // A panel that is there only for its frame: assistive technology sees
    // it as a filler, without its caption.
    bool Decorative() const { return decorative_; }
    void SetDecorative(bool Value);

protected:
    void CaptionChanged() override;

private:
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    bool decorative_ = false;
};

// Raises OnTimer every Interval milliseconds while it is enabled, from the
// event loop.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    const TPropertyTable& Properties() const override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned Value);

    TNotifyEvent OnTimer;

private:
    void Restart();

    struct Clock;
    std::unique_ptr<Clock> clock_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
};

// Makes this unit's classes known to the form reader.
void RegisterExtCtrlsClasses();
