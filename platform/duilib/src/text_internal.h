// Text set-up shared by measuring and drawing, so that a text drawn takes the room it was measured to take.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "duilib/manager.h"

namespace DuiLib {
namespace text {
// The font of the skin at a pixel size (the skin's size times the DPI scale): the installed CJK-capable
// family stands for every font name; pango falls back to other fonts for scripts it lacks.
PangoFontDescription* NewFontDescription(const TFontInfo& font, double pixelSize);
// Unhinted metrics and outlines, so that sizes scale linearly with the font size.
void SetFontOptions(PangoContext* context);
// The caret's x (pixels, rounded) before each character of the layout's text and after the last; wide
// is the text the layout holds (as UTF-8).
std::vector<int> CaretPositions(PangoLayout* layout, const std::wstring& wide);
}  // namespace text
}  // namespace DuiLib
