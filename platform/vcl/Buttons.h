#pragma once
// The speed button: a button with a glyph that never takes the focus.

#include "Controls.h"

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    void SetFlat(bool Value);
    const TPicture& Glyph() const { return glyph_; }
    void SetGlyph(const std::string& ResourceName);

protected:
    void CaptionChanged() override;

private:
    TPicture glyph_;
};

// Makes this unit's classes known to the form reader.
void RegisterButtonsClasses();
