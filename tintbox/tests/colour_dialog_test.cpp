// The colour dialog driven through its controls.
#include "tintbox/tests/session.h"

#include <gtest/gtest.h>

using tbtest::Session;

TEST(ColourDialogPlaceholder, Builds) {
    SUCCEED();
}
