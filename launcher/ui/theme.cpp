/*
 * Lists the theme's ten label faces as distinct weight and size pairs, in listing order, so each
 * one is baked only once.
 */
#include "ui/theme.hpp"

#include <algorithm>

namespace quillmar {

std::vector<faceRequest> launcherFaces(const theme& th) {
    std::vector<faceRequest> faces;
    for (const textFace& f : {th.Caption, th.LinkLabel, th.NewsTitle, th.NewsDate, th.StatusLine, th.BarCheckbox,
                              th.LaunchLabel, th.OverlayTitle, th.OverlayText, th.OverlayButton}) {
        // Faces are compared after textSp scaling: OverlayText and OverlayButton are both regular
        // 14, and LinkLabel and StatusLine are both bold 14, so only the first of each pair is
        // kept.
        const faceRequest wanted{f.weight, textSp(th, f.sizeAtBase16)};
        const bool listed = std::any_of(faces.begin(), faces.end(), [&](const faceRequest& r) {
            return r.weight == wanted.weight && r.sizeSp == wanted.sizeSp;
        });
        if (!listed) faces.push_back(wanted);
    }
    return faces;
}

}  // namespace quillmar
