#pragma once
// String lists: ordered lists of byte strings (paths stay bytes, whatever
// their encoding), with or without a view attached.

#include <string>
#include <utility>
#include <vector>

#include "PackedStrings.h"
#include "SysUtils.h"
#include "System.h"

class TStringList;

class TStrings : public TPersistent {
public:
    virtual int Count() const = 0;
    virtual std::string Get(int Index) const = 0;
    virtual void Insert(int Index, const std::string& S) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    virtual int Add(const std::string& S);
    // Index of the first string equal to S, byte for byte; -1 when none.
    virtual int IndexOf(const std::string& S) const;
    std::vector<std::string> ToVector() const;

    // Every string followed by LineBreak. The library's line break is one
    // byte and can be any byte, so a list can be kept in a text of one line.
    virtual std::string Text(char LineBreak = '\n') const;
    // Text, when the list keeps its strings in that very form, without a
    // copy; nullptr otherwise. Valid until the list changes.
    virtual const std::string* KeptText(char LineBreak) const
    {
        (void)LineBreak;
        return nullptr;
    }
    // The strings, when the list keeps them end to end, for reading them in
    // place; nullptr otherwise. Valid until the list changes.
    virtual const PackedStrings* Packed() const { return nullptr; }
    // Replaces the strings with the pieces of Text, each ended by LineBreak;
    // a last piece without one counts as well.
    virtual void SetText(std::string Text, char LineBreak = '\n');
    // Appends all of Strings, which is left empty.
    virtual void AddStrings(TStringList&& Strings);

    // Between BeginUpdate and the matching EndUpdate, views are not told of
    // each change; they catch up once at the end.
    void BeginUpdate();
    void EndUpdate();

protected:
    virtual void SetUpdateState(bool Updating) { (void)Updating; }
    void CheckIndex(int Index, int Limit) const;
    static void CheckRoomFor(int Count, std::size_t More);

private:
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(PackedStrings Strings) : items_(std::move(Strings)) {}

    int Count() const override { return static_cast<int>(items_.Count()); }
    std::string Get(int Index) const override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override { items_.Clear(); }
    int IndexOf(const std::string& S) const override { return static_cast<int>(items_.Find(S)); }
    std::string Text(char LineBreak = '\n') const override { return items_.Text(LineBreak); }
    const std::string* KeptText(char LineBreak) const override { return items_.KeptText(LineBreak); }
    const PackedStrings* Packed() const override { return &items_; }
    void SetText(std::string Text, char LineBreak = '\n') override;
    void AddStrings(TStringList&& Strings) override;

    // Hands the strings over to a list that keeps them the same way.
    PackedStrings TakeStrings() { return std::exchange(items_, PackedStrings()); }

private:
    PackedStrings items_;
};
