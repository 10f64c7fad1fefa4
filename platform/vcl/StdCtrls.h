#pragma once
// Standard controls: push button, group box, label and list box.

#include <functional>
#include <memory>
#include <string>

#include "Controls.h"

class ControlListView;
class ListBoxModel;

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    // Return pressed anywhere in the window presses a Default button,
    // Escape a Cancel button (when it is visible and enabled).
    bool Default = false;
    bool Cancel = false;
    bool DialogKey(unsigned short Key) override;

protected:
    void CaptionChanged() override;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

protected:
    void CaptionChanged() override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    bool AutoSize = true;
    bool Transparent = false;
    void Loaded() override;

protected:
    void CaptionChanged() override;
};

// A note on a list entry beyond its text (UTF-8): shown in the entry's
// tooltip and told to assistive technology. Empty: no note.
using TListItemHintEvent = std::function<void(TObject* Sender, int Index, std::string& Hint)>;

enum TListBoxStyle {
    lbStandard,
    lbOwnerDrawFixed,
    lbOwnerDrawVariable
};

// What the library's lists share: rows of one height in one column, shown
// in a ControlListView (private/), one of them selected.
class TCustomListBox : public TWinControl {
public:
    ~TCustomListBox() override;
    static const TPropertyTable& ClassProperties();

    // The selected item, -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int Value);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);
    int TopIndex() const;
    // The item at a client point, or -1; with Existing = false a point below
    // the last item gives the number of items.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    TRect ItemRect(int Index) const;

    HWND MouseHandle() const override;
    ControlListView* View() const { return view_; }

protected:
    TCustomListBox(TComponent* AOwner, int ItemHeight);
    // The list shows itself in View, which it owns from here on. The class
    // that makes the view calls this first in its constructor, then gives
    // the view its model and delegate.
    void SetView(ControlListView* View);
    void ColorChanged() override;

private:
    ControlListView* view_ = nullptr;
    int itemHeight_;
};

class TListBox : public TCustomListBox {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    // The entries, byte strings shown in the locale's encoding.
    TStrings* Items() const;
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle Value);

    // The surface an OnDrawItem handler paints on; set only while it runs.
    TCanvas* Canvas() const { return canvas_; }

    TDrawItemEvent OnDrawItem;
    TListItemHintEvent OnItemHint;
    // Paints one item: prepares Canvas, calls OnDrawItem (or draws the text),
    // then draws the focus rectangle. Called by the list's Qt delegate.
    void DrawItem(TCanvas& Canvas, int Index, TRect Rect, TOwnerDrawState State);

protected:
    void FontChanged() override;

private:
    ListBoxModel* model_;
    std::unique_ptr<TStrings> items_;
    TListBoxStyle style_ = lbStandard;
    TCanvas* canvas_ = nullptr;
    // The font height that fits the rows, for the font and screen it was worked out for.
    TFont fittedFor_;
    double fittedRatio_ = 0;
    int fittedHeight_ = 0;
};

// Makes this unit's classes known to the form reader.
void RegisterStdCtrlsClasses();
