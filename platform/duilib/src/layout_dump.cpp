/*
 * Walks the control tree of a window and writes each named, visible control with its class,
 * rectangle and enabled state to a JSON file, adding the selected state of options and the value
 * of progress bars. The tree walk runs depth first, a control before its children, so the list
 * follows tree order.
 */
#include "layout_dump.h"

#include <json/json.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/manager.h"
#include "native/native.h"

namespace DuiLib {
namespace {
void CollectNamed(CControlUI* c, Json::Value& out) {
  // A hidden control hides its whole subtree, so nothing below it is written.
  if (!c || !c->IsVisible()) return;
  const std::wstring name = c->GetName().GetData();
  if (!name.empty()) {
    const RECT& r = c->GetPos();
    Json::Value control;
    control["name"] = native::WideToUtf8(name);
    control["class"] = native::WideToUtf8(c->GetClass());
    Json::Value rect(Json::arrayValue);
    for (const LONG v : {r.left, r.top, r.right, r.bottom}) rect.append(static_cast<int>(v));
    control["rect"] = rect;
    control["enabled"] = c->IsEnabled();
    if (auto* option = static_cast<COptionUI*>(c->GetInterface(_T("Option"))))
      control["selected"] = option->IsSelected();
    if (auto* bar = static_cast<CProgressUI*>(c->GetInterface(_T("Progress"))))
      control["value"] = bar->GetValue();
    out.append(control);
  }
  // An unnamed control is left out of the list, but its children are still visited.
  if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container"))))
    for (int i = 0; i < container->GetCount(); ++i) CollectNamed(container->GetItemAt(i), out);
}
}  // namespace

void WriteLayoutDump(CPaintManagerUI* pManager, const std::string& path) {
  // Without a root, no file is written or truncated.
  if (!pManager || !pManager->GetRoot()) return;
  const SIZE client = pManager->GetClientSize();
  Json::Value doc;
  doc["client"].append(static_cast<int>(client.cx));
  doc["client"].append(static_cast<int>(client.cy));
  doc["controls"] = Json::Value(Json::arrayValue);
  CollectNamed(pManager->GetRoot(), doc["controls"]);

  Json::StreamWriterBuilder builder;
  // Empty indentation writes the whole document on one line, which the newline then ends.
  builder["indentation"] = "";
  std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (file) {
    std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(doc, &file);
    file << '\n';
  }
  // A file that failed to open also fails the flush, so both an open failure and a write failure
  // are reported here.
  if (!file.flush()) std::fprintf(stderr, "duilib: cannot write the layout %s\n", path.c_str());
}
}  // namespace DuiLib
