// The screens without the root: a shared state filled the way the launcher fills it (the
// compiled-in pictures, one click state per link and news entry) and a plain frame that hosts the
// four screens under a 40 dp empty strip where the title bar would be. The headless tests and the
// real-window program both draw through it, so a screenshot shows exactly what the geometry
// tests measured.
//
// Index:
//   titleStripDp        the empty strip standing in for the title bar
//   loadAssetPicture    decodes one compiled-in PNG; an error names the path
//   newScreenState      an appState with its per-row controls and the compiled-in pictures
//   layoutScreens       background, strip, centre, bottom bar, then the open overlays
//   applyScene          puts the state into one of the screenshot scenes by name
#pragma once

#include <memory>
#include <string_view>

#include "app/error.hpp"
#include "gui/layout.hpp"
#include "ui/app_state.hpp"
#include "ui/theme.hpp"

namespace quillmar::test {

inline constexpr float titleStripDp = 40;

result<picture> loadAssetPicture(std::string_view path);

// Pictures that fail to load leave their slot empty, as the launcher does.
std::unique_ptr<appState> newScreenState();

void layoutScreens(const theme& th, appState& state, const layoutContext& ctx);

// "updating": a download under way at 42 %, the desktop box ticked; "errors": a failed update
// with the settings overlay open and the error overlay over it; "ready": up to date, LAUNCH
// enabled (the hover scene moves the pointer over a card); "settings": ready with the settings
// overlay open; "launching": a launch under way. The state gets there through its methods, as the
// workers and the input step take it there; the ready scenes write the client file into the
// launcher directory of $HOME, so HOME must be a private one. False for any other name, or when
// the client file cannot be written.
bool applyScene(appState& state, std::string_view scene);

}  // namespace quillmar::test
