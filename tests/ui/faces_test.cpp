// The faces baked before the first frame are the faces the window draws: every scene, laid out
// headless at two densities, paints its texts only in faces of launcherFaces, and every face of
// the list is painted by some scene.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/screen_scenes.hpp"
#include "support/window_rig.hpp"
#include "ui/theme.hpp"

namespace quillmar::test {
namespace {

using faceKey = std::pair<fontWeight, int>;  // weight and pixel size, as a painted text carries them

std::string nameOf(const faceKey& f) {
    return std::string(f.first == fontWeight::bold ? "bold " : "regular ") + std::to_string(f.second) + " px";
}

class launcherFacesAt : public testing::TestWithParam<float> {};

TEST_P(launcherFacesAt, areExactlyTheFacesTheScenesPaint) {
    std::set<faceKey> baked;
    std::set<faceKey> painted;
    for (const char* scene : {"updating", "errors", "ready", "settings", "launching"}) {
        windowRig rig(point{1000, 650}, GetParam());
        if (baked.empty()) {
            for (const faceRequest& r : launcherFaces(rig.th)) {
                const fontFace face = faceFor(*rig.h.frame->fonts, r.weight, r.sizeSp);
                baked.insert({face.weight, face.px});
            }
        }
        ASSERT_TRUE(applyScene(*rig.state, scene)) << scene;
        drawRoot(rig);
        for (const paintedText& t : textOps(rig.h)) {
            painted.insert({t.weight, t.px});
            EXPECT_TRUE(baked.contains({t.weight, t.px}))
                << scene << ": \"" << t.text << "\" is painted in " << nameOf({t.weight, t.px}) << ", not baked";
        }
    }
    for (const faceKey& f : baked)
        EXPECT_TRUE(painted.contains(f)) << nameOf(f) << " is baked but no scene paints it";
}

INSTANTIATE_TEST_SUITE_P(densities, launcherFacesAt, testing::Values(1.0f, 1.5f),
                         [](const testing::TestParamInfo<float>& info) {
                             return info.param == 1.0f ? std::string("density1") : std::string("density1_5");
                         });

}  // namespace
}  // namespace quillmar::test
