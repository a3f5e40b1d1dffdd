/*
 * Turns XML layouts into control trees. ReadLayout gets the text from a module resource, from
 * inline XML or from a skin file. Create parses it with pugixml; for a <Window> root it applies
 * the root's attributes and <Font> children to the paint manager and builds the first other
 * element. Parse builds one element and its subtree, trying the built-in classes, then the paint
 * manager's factory, then the caller's callback. The finished tree is optionally added to a parent
 * container.
 */
#include "duilib/builder.h"

#include <windows.h>

#include <pugixml.hpp>

#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/edit.h"
#include "native/native.h"

namespace DuiLib {
namespace {
// A null pointer from pugixml is read as an empty string.
std::wstring W(const char* text) { return native::Utf8ToWide(text ? text : ""); }

bool Is(const std::wstring& a, LPCTSTR b) { return native::EqualsNoCase(a, b); }

// Attribute names are matched without regard to case, and unknown names are ignored; "size" goes
// to the manager's initial size, while the others go into its window attributes.
void ApplyWindowAttributes(const pugi::xml_node& node, CPaintManagerUI* pm) {
  TWindowAttributes& wa = pm->GetWindowAttributes();
  for (const pugi::xml_attribute& a : node.attributes()) {
    const std::wstring name = W(a.name());
    const std::wstring value = W(a.value());
    if (Is(name, L"size")) {
      SIZE sz = ParseSize(value.c_str());
      pm->SetInitSize(sz.cx, sz.cy);
    } else if (Is(name, L"caption")) {
      wa.rcCaption = ParseRect(value.c_str());
    } else if (Is(name, L"sizebox")) {
      wa.rcSizeBox = ParseRect(value.c_str());
    } else if (Is(name, L"roundcorner")) {
      wa.szRoundCorner = ParseSize(value.c_str());
    } else if (Is(name, L"mininfo")) {
      wa.szMinWindow = ParseSize(value.c_str());
    } else if (Is(name, L"maxinfo")) {
      wa.szMaxWindow = ParseSize(value.c_str());
    } else if (Is(name, L"bktrans")) {
      wa.bLayered = ParseBool(value.c_str());
    } else if (Is(name, L"shadowimage")) {
      wa.sShadowImage = value;
    } else if (Is(name, L"shadowsize")) {
      wa.iShadowSize = ParseInt(value.c_str());
    } else if (Is(name, L"shadowcorner")) {
      wa.rcShadowCorner = ParseRect(value.c_str());
    }
  }
}

void AddFont(const pugi::xml_node& node, CPaintManagerUI* pm) {
  // An absent id gives -1 and an absent size gives 12; each flag is read with ParseBool.
  int id = node.attribute("id").as_int(-1);
  std::wstring name = W(node.attribute("name").value());
  int size = node.attribute("size").as_int(12);
  auto flag = [&](const char* attr) { return ParseBool(W(node.attribute(attr).value()).c_str()); };
  pm->AddFont(id, name.c_str(), size, flag("bold"), flag("underline"), flag("italic"), flag("default"));
}

// An element that no factory knows yields nullptr, and its whole subtree is dropped with it.
CControlUI* Parse(const pugi::xml_node& node, IDialogBuilderCallback* callback) {
  const std::wstring cls = W(node.name());
  CControlUI* control = CreateBuiltinControl(cls.c_str());
  if (!control) control = CPaintManagerUI::CreateControl(cls.c_str());
  if (!control && callback) control = callback->CreateControl(cls.c_str());
  if (!control) return nullptr;
  // Children are built and added before the element's own attributes are set, so an attribute such
  // as a tab layout's "selectedid" already sees its pages.
  if (CContainerUI* container = static_cast<CContainerUI*>(control->GetInterface(_T("Container")))) {
    for (const pugi::xml_node& child : node.children()) {
      // Text and comment nodes are skipped; a child that fails to build is left out and its
      // siblings are still added.
      if (child.type() != pugi::node_element) continue;
      if (CControlUI* c = Parse(child, callback)) container->Add(c);
    }
  }
  for (const pugi::xml_attribute& a : node.attributes())
    control->SetAttribute(W(a.name()).c_str(), W(a.value()).c_str());
  return control;
}

// Three layout forms are accepted: a resource id, a string that starts with '<' (the XML itself),
// or a name to read as a skin file.
bool ReadLayout(STRINGorID xml, LPCTSTR type, std::string& text) {
  if (xml.IsId()) {
    const HMODULE module = CPaintManagerUI::GetInstance();
    HRSRC res = ::FindResourceW(module, xml.m_lpstr, type);
    HGLOBAL global = res ? ::LoadResource(module, res) : nullptr;
    const char* bytes = global ? static_cast<const char*>(::LockResource(global)) : nullptr;
    if (!bytes) return false;
    // Resource bytes carry no terminator, so the length comes from SizeofResource.
    text.assign(bytes, ::SizeofResource(module, res));
    return true;
  }
  // A null or empty name yields no layout.
  if (!xml.m_lpstr || !*xml.m_lpstr) return false;
  if (xml.m_lpstr[0] == L'<') {
    text = native::WideToUtf8(xml.m_lpstr);
    return true;
  }
  // A name that the resource manager has no path for is read as given.
  LPCTSTR path = CResourceManager::GetInstance()->GetXmlPath(xml.m_lpstr);
  std::vector<BYTE> data;
  if (!skin::Read(path ? path : xml.m_lpstr, data)) return false;
  text.assign(data.begin(), data.end());
  return true;
}
}  // namespace

// Class names are matched without regard to case; the caller owns the new control, and nullptr is
// returned for a null or unknown class.
CControlUI* CreateBuiltinControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  const std::wstring cls = pstrClass;
  if (Is(cls, L"Control")) return new CControlUI;
  if (Is(cls, L"Container")) return new CContainerUI;
  if (Is(cls, L"VerticalLayout")) return new CVerticalLayoutUI;
  if (Is(cls, L"HorizontalLayout")) return new CHorizontalLayoutUI;
  if (Is(cls, L"TabLayout")) return new CTabLayoutUI;
  if (Is(cls, L"Label")) return new CLabelUI;
  if (Is(cls, L"Text")) return new CTextUI;
  if (Is(cls, L"Button")) return new CButtonUI;
  if (Is(cls, L"Option")) return new COptionUI;
  if (Is(cls, L"CheckBox")) return new CCheckBoxUI;
  if (Is(cls, L"Edit")) return new CEditUI;
  if (Is(cls, L"Progress")) return new CProgressUI;
  return nullptr;
}

CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  std::string text;
  if (!ReadLayout(xml, type, text)) return nullptr;
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return nullptr;
  pugi::xml_node root = doc.document_element();
  if (!root) return nullptr;
  CControlUI* control = nullptr;
  // Only the first element of a <Window> other than <Font> becomes the control, and any later ones
  // are ignored; without a manager the window attributes and fonts are skipped and the control is
  // still built.
  if (Is(W(root.name()), L"Window")) {
    if (pManager) ApplyWindowAttributes(root, pManager);
    for (const pugi::xml_node& child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::wstring name = W(child.name());
      if (Is(name, L"Font")) {
        if (pManager) AddFont(child, pManager);
      } else if (!control) {
        control = Parse(child, pCallback);
      }
    }
  } else {
    control = Parse(root, pCallback);
  }
  // When pParent is not a container, the control is returned unattached and the caller owns it.
  if (control && pParent) {
    if (CContainerUI* container = static_cast<CContainerUI*>(pParent->GetInterface(_T("Container"))))
      container->Add(control);
  }
  return control;
}
}  // namespace DuiLib
