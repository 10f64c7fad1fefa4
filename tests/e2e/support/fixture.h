#pragma once
// What every test of the real program's window starts from: a private X
// server, a sandbox for the program, and on failure a screenshot with what
// the program printed.

#include "program.h"
#include "window_geometry.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <memory>

namespace e2e {

class ProgramFixture : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = missingTools(); !missing.empty())
            GTEST_SKIP() << missing;
        x_ = std::make_unique<XServer>();
    }

    void TearDown() override
    {
        if (HasFailure() && x_)
            reportFailure(*x_, program_.get());
    }

    // r is in the main window's client area, whose top-left start() found.
    Point centreOf(const Rect& r) const { return {origin_.x + r.x + r.width / 2, origin_.y + r.y + r.height / 2}; }
    void click(const Rect& r) const { x_->click(centreOf(r)); }

    Sandbox sandbox_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<ProgramUnderTest> program_; // ends before the X server
    WindowId window_ = 0;
    Point origin_;
};

} // namespace e2e
