// The settings overlay's hook is declared in ui/screens.hpp (its scrim, panel and buttons are the
// overlays' shared ones, ui/overlay_panel.hpp); this header names the panel's fixed size, for the
// tests and anyone placing things against it.
//
// Index:
//   settingsPanelWidthDp, settingsPanelHeightDp   the settings panel's fixed size
#pragma once

namespace quillmar {

inline constexpr float settingsPanelWidthDp = 300;
inline constexpr float settingsPanelHeightDp = 150;

}  // namespace quillmar
