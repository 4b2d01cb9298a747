// The exports' frame buffers with each allocation failing in turn: a request holds all its
// buffers or none, and nothing outlives the buffers' owner (the sanitizer also checks for
// leaks at exit).
#include "framesnap/export_buffers.h"

#include "framesnap/alpha.h"
#include "host/tests/failing_heap.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using framesnap::ExportBuffers;

const framesnap::Allocator kCounting = {failheap::allocate, failheap::release};

struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {17, 3}, {1920, 1080}};

size_t frameBytes(Size s) {
    return static_cast<size_t>(framesnap::rowStride24(s.w)) * s.h;
}

TEST(ExportBuffers, PlainExportTakesOneFrameOrNothing) {
    for (Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        {
            failheap::reset(0);
            ExportBuffers b(kCounting);
            ASSERT_TRUE(b.takePlain(s.w, s.h));
            EXPECT_EQ(failheap::asked(), std::vector<size_t>{frameBytes(s)});
            ASSERT_NE(b.frame(), nullptr);
            EXPECT_EQ(b.picture(), nullptr);
            EXPECT_EQ(failheap::heldSize(b.frame()), frameBytes(s));
        }
        EXPECT_TRUE(failheap::held() == 0) << "left behind by the owner";
        {
            failheap::reset(1);
            ExportBuffers b(kCounting);
            EXPECT_FALSE(b.takePlain(s.w, s.h));
            EXPECT_EQ(b.frame(), nullptr);
            EXPECT_EQ(failheap::calls(), 1);
        }
        EXPECT_TRUE(failheap::held() == 0);
    }
}

TEST(ExportBuffers, AlphaExportTakesPictureAndFrameOrNothing) {
    for (Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        const size_t picture = static_cast<size_t>(s.w) * s.h * 4;
        {
            failheap::reset(0);
            ExportBuffers b(kCounting);
            ASSERT_TRUE(b.takeAlpha(s.w, s.h));
            // The picture first, then the frame for the render over white.
            EXPECT_EQ(failheap::asked(), (std::vector<size_t>{picture, frameBytes(s)}));
            ASSERT_NE(b.picture(), nullptr);
            ASSERT_NE(b.frame(), nullptr);
            EXPECT_EQ(failheap::heldSize(b.picture()), picture);
            EXPECT_EQ(failheap::heldSize(b.frame()), frameBytes(s));
        }
        EXPECT_TRUE(failheap::held() == 0) << "left behind by the owner";
        for (int k = 1; k <= 2; ++k) {
            {
                failheap::reset(k);
                ExportBuffers b(kCounting);
                EXPECT_FALSE(b.takeAlpha(s.w, s.h)) << "failing allocation " << k;
                EXPECT_EQ(b.picture(), nullptr) << "failing allocation " << k;
                EXPECT_EQ(b.frame(), nullptr) << "failing allocation " << k;
                // Without the picture the frame is not asked for; without the frame the
                // picture is given back at once.
                EXPECT_EQ(failheap::calls(), k);
                EXPECT_TRUE(failheap::held() == 0) << "failing allocation " << k;
            }
            EXPECT_TRUE(failheap::held() == 0);
        }
    }
}

TEST(ExportBuffers, SizesThatDoNotFitAskForNoMemory) {
    const Size sizes[] = {{0, 5}, {5, 0}, {-1, 5}, {INT_MAX / 4 + 1, 1}, {INT_MAX, 1}};
    for (Size s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        failheap::reset(0);
        ExportBuffers b(kCounting);
        EXPECT_FALSE(b.takeAlpha(s.w, s.h));
        if (s.w != INT_MAX / 4 + 1) { // a plain frame of that width still fits
            EXPECT_FALSE(b.takePlain(s.w, s.h));
        }
        EXPECT_EQ(failheap::calls(), 0);
    }
    // The widest picture that fits is asked for.
    failheap::reset(1);
    ExportBuffers b(kCounting);
    EXPECT_FALSE(b.takeAlpha(INT_MAX / 4, 1));
    EXPECT_EQ(failheap::asked(), std::vector<size_t>{size_t{INT_MAX / 4} * 4});
}

TEST(ExportBuffers, ANewRequestGivesBackTheOldBuffers) {
    failheap::reset(0);
    {
        ExportBuffers b(kCounting);
        ASSERT_TRUE(b.takeAlpha(8, 8));
        ASSERT_TRUE(b.takePlain(4, 4));
        EXPECT_EQ(failheap::held(), 1u);
        EXPECT_EQ(b.picture(), nullptr);
        failheap::reset(2);
        EXPECT_FALSE(b.takeAlpha(8, 8));
        EXPECT_TRUE(failheap::held() == 0);
        b.release();
        EXPECT_EQ(b.frame(), nullptr);
    }
    EXPECT_TRUE(failheap::held() == 0);
}

} // namespace
