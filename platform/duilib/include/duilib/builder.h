// Builds a control tree from a layout of the skin.
#pragma once

#include "duilib/manager.h"

namespace DuiLib {
class CDialogBuilder {
 public:
  // xml: a layout id of res.xml ("XML_INSTALL"), a skin path ("xml/install.xml") or the XML text itself
  // (beginning with "<"). The root element's attributes and fonts go to the manager (when given); the
  // root layout is returned (null when the layout cannot be read). Element names the builder does not know
  // go to the callback, then to the registered control classes; others are skipped with their children.
  CControlUI* Create(STRINGorID xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
};

// A control of a built-in class by its element name ("Button", "VerticalLayout"); null when unknown.
CControlUI* CreateBuiltinControl(LPCTSTR pstrClass);
}  // namespace DuiLib
