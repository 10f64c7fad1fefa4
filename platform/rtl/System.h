#pragma once
// The roots of the class hierarchy.

class TObject {
public:
    virtual ~TObject() = default;
};

class TPersistent : public TObject {};
