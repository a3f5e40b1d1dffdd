// Text set-up shared by measuring and drawing, so that a text drawn takes the room it was measured to take.
#pragma once

#include <pango/pangocairo.h>

#include "duilib/manager.h"

namespace DuiLib {
namespace text {
// The font of the skin at a pixel size (the skin's size times the DPI scale): the installed CJK-capable
// family stands for every font name; pango falls back to other fonts for scripts it lacks.
PangoFontDescription* NewFontDescription(const TFontInfo& font, double pixelSize);
// Unhinted metrics and outlines, so that sizes scale linearly with the font size.
void SetFontOptions(PangoContext* context);
}  // namespace text
}  // namespace DuiLib
