// The skin archive as built: its resource list, the layouts in the toolkit's vocabulary, the images at the
// sizes the layouts need, and the start-up data wrapped from its source.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "skin_archive.h"
#include "temp_root.h"

// The test's own environment is handed to the spawned tool through environ.
extern char** environ;

namespace {
using skintest::Skin;

// Looks up and parses one archive entry. A missing or malformed entry records a failure but still
// returns a document, empty in that case, so the caller goes on and its queries find nothing.
pugi::xml_document Parse(const std::string& entry) {
  pugi::xml_document doc;
  const auto it = Skin().find(entry);
  EXPECT_NE(it, Skin().end()) << entry;
  if (it != Skin().end()) {
    EXPECT_TRUE(doc.load_string(it->second.c_str())) << entry;
  }
  return doc;
}

// Splits on commas and converts each part with atoi: "10,20,110,60" gives {10, 20, 110, 60}. A
// non-numeric part gives 0, and empty text gives no element.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) out.push_back(std::atoi(part.c_str()));
  return out;
}

// An image attribute: a plain path or "file='...' dest='...' corner='...'".
struct ImageRef {
  std::string file;
  // Four numbers read as left, top, right and bottom; the size checked below is right minus left
  // by bottom minus top.
  std::vector<int> dest;
  // Four numbers; elements 0 and 2 together must fit the image width, and elements 1 and 3
  // together its height.
  std::vector<int> corner;
};

// A value with no single quote is taken whole as the file path. Otherwise each field is read
// between key=' and the next quote: "file='img/a.png' corner='4,4,4,4'" gives file img/a.png,
// corner {4,4,4,4} and no dest.
ImageRef ParseImage(const std::string& value) {
  ImageRef ref;
  if (value.find('\'') == std::string::npos) {
    ref.file = value;
    return ref;
  }
  auto field = [&](const char* key) {
    const std::string marker = std::string(key) + "='";
    const size_t start = value.find(marker);
    if (start == std::string::npos) return std::string();
    const size_t begin = start + marker.size();
    // Without a closing quote, find returns npos and substr takes the rest of the value.
    return value.substr(begin, value.find('\'', begin) - begin);
  };
  ref.file = field("file");
  if (!field("dest").empty()) ref.dest = Numbers(field("dest"));
  if (!field("corner").empty()) ref.corner = Numbers(field("corner"));
  return ref;
}

// After the 8-byte PNG signature come a 4-byte chunk length and the chunk type, which must be
// "IHDR" at offset 12. Width and height follow at offsets 16 and 20, so 24 bytes is the least that
// holds both.
bool PngSize(const std::string& data, int& width, int& height) {
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    // Big-endian: the bytes 00 00 03 02 give 0x302, which is 770.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(data[at + i]);
    return static_cast<int>(v);
  };
  width = be32(16);
  height = be32(20);
  return true;
}

// Element names the layouts may use; any other name fails the vocabulary test.
const std::set<std::string> kElements = {
    "Window", "Font", "VerticalLayout", "HorizontalLayout", "TabLayout", "Carousel", "Control",
    "Label",  "Text", "Button",         "CheckBox",         "Edit",      "Progress"};
// Attributes whose values name images; each is checked for presence in the archive and for size.
const std::set<std::string> kImageAttributes = {"bkimage",       "normalimage",      "hotimage",
                                                "pushedimage",   "disabledimage",    "focusedimage",
                                                "selectedimage", "selectedhotimage", "selectedpushedimage",
                                                "foreimage",     "shadowimage"};
// Attributes allowed on any element below the window, whatever kind of element it is.
const std::set<std::string> kControlAttributes = {"name",
                                                  "pos",
                                                  "float",
                                                  "width",
                                                  "height",
                                                  "minwidth",
                                                  "maxwidth",
                                                  "minheight",
                                                  "maxheight",
                                                  "padding",
                                                  "bkcolor",
                                                  "bkimage",
                                                  "visible",
                                                  "enabled",
                                                  "text",
                                                  "tooltip",
                                                  "font",
                                                  "textcolor",
                                                  "disabledtextcolor",
                                                  "align",
                                                  "valign",
                                                  "textpadding",
                                                  "endellipsis",
                                                  "wordbreak",
                                                  "autocalcwidth",
                                                  "showhtml",
                                                  "normalimage",
                                                  "hotimage",
                                                  "pushedimage",
                                                  "disabledimage",
                                                  "focusedimage",
                                                  "selectedimage",
                                                  "selectedhotimage",
                                                  "selectedpushedimage",
                                                  "selected",
                                                  "nativebkcolor",
                                                  "readonly",
                                                  "maxchar",
                                                  "hor",
                                                  "min",
                                                  "max",
                                                  "value",
                                                  "foreimage",
                                                  "inset",
                                                  "childpadding",
                                                  "childalign",
                                                  "childvalign",
                                                  "selectedid"};
// Attributes allowed on the root Window element only.
const std::set<std::string> kWindowAttributes = {"size",    "caption",     "sizebox",    "roundcorner",
                                                 "bktrans", "shadowimage", "shadowsize", "shadowcorner",
                                                 "mininfo", "maxinfo"};
const std::set<std::string> kFontAttributes = {"id", "name", "size", "bold", "underline", "default"};

// Visits a node before its children, depth-first in document order; starting from
// document_element, the root itself is visited too.
void Walk(const pugi::xml_node& node, const std::function<void(const pugi::xml_node&)>& visit) {
  visit(node);
  for (const auto& child : node.children()) Walk(child, visit);
}

TEST(SkinArchive, ResourceListNamesEveryIdAndEveryEntryIsThere) {
  // Resource ids are keyed as element name plus id, e.g. LANG/pt_BR maps to lang/pt_BR.js for each
  // language code.
  std::map<std::string, std::string> expected = {
      {"XML/XML_INSTALL", "xml/install.xml"},     {"XML/XML_INSTALL_WIN7", "xml/install_win7.xml"},
      {"XML/XML_UNINSTALL", "xml/uninstall.xml"}, {"XML/XML_UNINSTALL_WIN7", "xml/uninstall_win7.xml"},
      {"XML/XML_MSGBOX", "xml/msgbox.xml"},       {"FILE/INIT_DAT", "init.dat"}};
  for (const char* code : skintest::kLanguages)
    expected[std::string("LANG/") + code] = std::string("lang/") + code + ".js";

  const auto doc = Parse("res.xml");
  const auto root = doc.child("Resource");
  ASSERT_TRUE(root);
  std::map<std::string, std::string> listed;
  for (const auto& entry : root.children()) {
    // Joining the element name and id keeps one id under two element names apart.
    const std::string key = std::string(entry.name()) + "/" + entry.attribute("id").value();
    EXPECT_TRUE(listed.emplace(key, entry.attribute("path").value()).second) << "listed twice: " << key;
  }
  // Map equality catches both missing and unexpected resources; the next line then requires each
  // listed path to exist in the archive.
  EXPECT_EQ(listed, expected);
  for (const auto& [id, path] : listed) EXPECT_EQ(Skin().count(path), 1u) << id << " -> " << path;
}

// Every control the windows look up by name, and the pages of their tab layouts.
TEST(SkinArchive, LayoutsHoldEveryControlTheWindowsFindByName) {
  const std::vector<std::string> install = {
      "wizardTab",     "btnMin",        "btnClose",       "btnInstall",      "btnCustom",
      "btnCustomDown", "btnCustomUp",   "btnSelect",      "btnOpen",         "btnLicense",
      "btnPrivate",    "boxAgreement",  "boxAutoStartup", "progressInstall", "editSelectPath",
      "progressInfo",  "layoutStart",   "layoutCustum",   "layoutCustom",    "layoutUser",
      "labelAnd",      "labelNeedDisk", "labelFreeDisk",  "lbDownloadtext",  "progressDownload"};
  const std::vector<std::string> uninstall = {
      "layoutMain", "wizardTab",         "btnMin",        "btnClose",          "btnCancel", "btnUninstall",
      "btnBye",     "progressUninstall", "btnDeleteGame", "btnDeleteUserData", "textTitle", "textInfo"};
  // Each case gives a layout, the control names its window looks up, and its count of tab pages;
  // the message box has no tab layout, so its count is 0.
  const struct {
    const char* layout;
    std::vector<std::string> names;
    size_t pages;
  } cases[] = {{"xml/install.xml", install, 4},
               {"xml/install_win7.xml", install, 4},
               {"xml/uninstall.xml", uninstall, 3},
               {"xml/uninstall_win7.xml", uninstall, 3},
               {"xml/msgbox.xml", {"btnCancel", "btnOk", "textInfo"}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const auto doc = Parse(c.layout);
    std::map<std::string, int> names;
    Walk(doc.document_element(), [&](const pugi::xml_node& node) {
      // Font elements are skipped, because their name attribute is a font family, not a control
      // name.
      if (const auto name = node.attribute("name"); name && std::string(node.name()) != "Font")
        ++names[name.value()];
    });
    // A name used twice would make a lookup by name ambiguous.
    for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << "name used twice: " << name;
    for (const auto& name : c.names) EXPECT_EQ(names.count(name), 1u) << "missing: " << name;
    // Only the first TabLayout in document order is counted, and its direct children are the
    // pages.
    const auto tab =
        doc.find_node([](const pugi::xml_node& n) { return std::string(n.name()) == "TabLayout"; });
    const auto pages =
        tab ? static_cast<size_t>(std::distance(tab.children().begin(), tab.children().end())) : 0;
    EXPECT_EQ(pages, c.pages);
  }
}

TEST(SkinArchive, LayoutsUseOnlyTheToolkitsVocabulary) {
  for (const char* layout : skintest::kLayouts) {
    SCOPED_TRACE(layout);
    const auto doc = Parse(layout);
    const auto window = doc.document_element();
    ASSERT_STREQ(window.name(), "Window");
    // The window size must be exactly two numbers, width and height, which the image test reads.
    EXPECT_EQ(Numbers(window.attribute("size").value()).size(), 2u);
    for (const auto& a : window.attributes()) EXPECT_EQ(kWindowAttributes.count(a.name()), 1u) << a.name();

    // Fonts first, then exactly one root layout.
    size_t layouts = 0;
    std::set<std::string> fontIds;
    for (const auto& child : window.children()) {
      if (std::string(child.name()) == "Font") {
        // layouts counts the non-font children seen so far, so any font after the root layout
        // fails.
        EXPECT_EQ(layouts, 0u) << "a font after the root layout";
        // Font ids must be unique, because font attributes below refer to them.
        EXPECT_TRUE(fontIds.insert(child.attribute("id").value()).second);
        for (const auto& a : child.attributes()) EXPECT_EQ(kFontAttributes.count(a.name()), 1u) << a.name();
      } else {
        ++layouts;
      }
    }
    EXPECT_EQ(layouts, 1u);

    // Every element below the root layout must be a known element with known attributes; Window
    // elements may not nest.
    for (const auto& root : window.children()) {
      if (std::string(root.name()) == "Font") continue;
      Walk(root, [&](const pugi::xml_node& node) {
        EXPECT_EQ(kElements.count(node.name()), 1u) << node.name();
        EXPECT_NE(std::string(node.name()), "Window");
        for (const auto& a : node.attributes()) {
          EXPECT_EQ(kControlAttributes.count(a.name()), 1u) << node.name() << " " << a.name();
          if (std::string(a.name()) == "font") {
            // A font attribute must name the id of a Font declared in this same window.
            EXPECT_EQ(fontIds.count(a.value()), 1u) << "font " << a.value();
          }
          if (std::string(a.name()) == "float") {
            // A floating control needs a four-number pos, which ControlSize reads as its
            // rectangle.
            EXPECT_EQ(Numbers(node.attribute("pos").value()).size(), 4u);
          }
        }
      });
    }
  }
}

// The Windows 7 layouts differ from the others only where their texts are HTML, and in the colours of the
// install folder's caption.
TEST(SkinArchive, Windows7LayoutsDifferOnlyInHtmlTexts) {
  struct Case {
    const char* base;
    const char* win7;
    std::set<std::string> html;  // texts of the controls that show HTML in the Windows 7 layout only
  } cases[] = {
      {"xml/install.xml",
       "xml/install_win7.xml",
       {"INSTALL_CUSTOM_LOCALFILE", "INSTALL_CUSTOM_DISK_REQUIRE", "INSTALL_CUSTOM_DISK_AVAIL"}},
      {"xml/uninstall.xml",
       "xml/uninstall_win7.xml",
       {"UNINSTALL_TITLE", "UNINSTALL_ING_TITLE", "UNINSTALL_ING_INFO", "UNINSTALL_ED_TITLE",
        "UNINSTALL_ED_INFO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win7);
    auto base = Parse(c.base);
    auto win7 = Parse(c.win7);
    std::set<std::string> html;
    // html collects the texts of win7 controls that show HTML, and the base pass erases each
    // matching text. A base showhtml text that is absent from win7 is a failure, and whatever
    // remains appears only in win7.
    Walk(win7.document_element(), [&](const pugi::xml_node& node) {
      if (node.attribute("showhtml")) html.insert(node.attribute("text").value());
    });
    Walk(base.document_element(), [&](const pugi::xml_node& node) {
      if (node.attribute("showhtml") && html.erase(node.attribute("text").value()) == 0)
        ADD_FAILURE() << "HTML only in the base layout: " << node.attribute("text").value();
    });
    EXPECT_EQ(html, c.html);

    // Without those attributes the two layouts are the same.
    auto strip = [](pugi::xml_document& doc) {
      Walk(doc.document_element(), [](const pugi::xml_node& node) {
        pugi::xml_node n = node;
        n.remove_attribute("showhtml");
        if (std::string(n.attribute("text").value()) == "INSTALL_CUSTOM_LOCALFILE") {
          n.remove_attribute("bkcolor");
          n.remove_attribute("textcolor");
        }
      });
      std::ostringstream out;
      doc.save(out);
      return out.str();
    };
    EXPECT_EQ(strip(base), strip(win7));
  }
  // Parsed afresh because strip changed win7 above, and these are exactly the colours it removed
  // before the comparison.
  const auto win7 = Parse("xml/install_win7.xml");
  const auto label = win7.find_node([](const pugi::xml_node& n) {
    return std::string(n.attribute("text").value()) == "INSTALL_CUSTOM_LOCALFILE";
  });
  // If no such label is found, value() reads "" and both checks fail.
  EXPECT_STREQ(label.attribute("bkcolor").value(), "#FFFFFFFF");
  EXPECT_STREQ(label.attribute("textcolor").value(), "#FF000000");
}

// The size a control has in its layout, when the layout fixes it.
bool ControlSize(const pugi::xml_node& node, const std::vector<int>& window, int& width, int& height) {
  // pos holds left, top, right and bottom: "10,20,110,60" gives 100x40.
  if (std::string(node.attribute("float").value()) == "true") {
    const auto pos = Numbers(node.attribute("pos").value());
    width = pos[2] - pos[0];
    height = pos[3] - pos[1];
    return true;
  }
  if (node.attribute("width") && node.attribute("height")) {
    width = node.attribute("width").as_int();
    height = node.attribute("height").as_int();
    return true;
  }
  // A page of a tab layout fills the window.
  if (std::string(node.parent().name()) == "TabLayout") {
    width = node.attribute("width") ? node.attribute("width").as_int() : window[0];
    height = window[1];
    return true;
  }
  // Any other control is sized by its layout at run time, which the caller reports as a failure.
  return false;
}

TEST(SkinArchive, EveryImageIsInTheArchiveAtTheSizeItsControlNeeds) {
  // Images the windows set by code: the start page with the custom pane open (440 + 150 high).
  std::map<std::string, std::pair<int, int>> exact = {{"img/bg_install_custom.png", {770, 590}}};
  std::set<std::string> used;
  for (const char* layout : skintest::kLayouts) {
    SCOPED_TRACE(layout);
    const auto doc = Parse(layout);
    const auto windowSize = Numbers(doc.document_element().attribute("size").value());
    Walk(doc.document_element(), [&](const pugi::xml_node& node) {
      for (const auto& a : node.attributes()) {
        if (kImageAttributes.count(a.name()) == 0) continue;
        const ImageRef ref = ParseImage(a.value());
        // Every referenced file is recorded, even a missing one, for the final unused-image check.
        used.insert(ref.file);
        const auto it = Skin().find(ref.file);
        if (it == Skin().end()) {
          ADD_FAILURE() << "missing image " << ref.file;
          continue;
        }
        int w = 0, h = 0;
        // An ASSERT inside the lambda returns from the lambda only: it ends the visit of this
        // node, and Walk goes on with the other nodes.
        ASSERT_TRUE(PngSize(it->second, w, h)) << ref.file << " is no PNG";
        if (std::string(a.name()) == "shadowimage") {
          // The shadow image must hold both corners of the window's shadowcorner in each
          // direction; "10,10,10,10" needs at least 20x20.
          const auto corner = Numbers(node.attribute("shadowcorner").value());
          EXPECT_TRUE(w >= corner[0] + corner[2] && h >= corner[1] + corner[3]) << ref.file;
          continue;
        }
        int needW = 0, needH = 0;
        // A dest rectangle fixes the needed size whatever the control's size; otherwise the size
        // comes from the control's place in the layout.
        if (ref.dest.size() == 4) {
          needW = ref.dest[2] - ref.dest[0];
          needH = ref.dest[3] - ref.dest[1];
        } else if (!ControlSize(node, windowSize, needW, needH)) {
          ADD_FAILURE() << node.name() << " " << node.attribute("name").value() << ": no fixed size for "
                        << ref.file;
          continue;
        }
        if (ref.corner.size() == 4) {
          // A nine-grid image is stretched between its corners: no larger than the control, corners inside
          // it.
          EXPECT_TRUE(w <= needW && h <= needH)
              << ref.file << " " << w << "x" << h << " in " << needW << "x" << needH;
          EXPECT_TRUE(ref.corner[0] + ref.corner[2] <= w && ref.corner[1] + ref.corner[3] <= h) << ref.file;
        } else {
          // A plain image must match the needed size exactly; for example, a 770x440 page needs a
          // 770x440 image.
          EXPECT_EQ(std::make_pair(w, h), std::make_pair(needW, needH)) << ref.file;
        }
      }
    });
  }
  for (const auto& [file, size] : exact) {
    used.insert(file);
    int w = 0, h = 0;
    const auto it = Skin().find(file);
    ASSERT_NE(it, Skin().end()) << file;
    ASSERT_TRUE(PngSize(it->second, w, h));
    EXPECT_EQ(std::make_pair(w, h), size) << file;
  }
  // Nothing in the archive's image folder goes unused.
  for (const auto& [name, data] : Skin()) {
    // rfind from position 0 tests for the "img/" prefix.
    if (name.rfind("img/", 0) == 0) {
      EXPECT_EQ(used.count(name), 1u) << "unused image " << name;
    }
  }
}

// Runs the program at args[0], without a PATH search, with args as its argv, and waits for it.
// Returns its exit code, or -1 when the spawn fails or the process does not exit normally, e.g.
// when a signal kills it. argv points into args, which outlives the call.
int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ContainerToolTest : public zvxtest::RootTest {
 protected:
  // Joins a name onto root_'s path, so each test's files stay under its own root.
  std::string Path(const char* name) const { return root_.path() + "/" + name; }
};

TEST_F(ContainerToolTest, TheArchivesStartUpDataUnwrapsToItsSource) {
  const std::string source = zvxtest::ReadHostFile(ZVX_SKIN_SOURCE_DIR "/init.json");
  const auto it = Skin().find("init.dat");
  ASSERT_NE(it, Skin().end());
  // The wrapped data is exactly 268 bytes longer than its source, starts with "KVKV", and does not
  // contain the source's first 16 bytes in plain form.
  EXPECT_EQ(it->second.size(), source.size() + 268);
  EXPECT_EQ(it->second.compare(0, 4, "KVKV"), 0);
  EXPECT_EQ(it->second.find(source.substr(0, 16)), std::string::npos) << "the record is stored enciphered";

  zvxtest::WriteHostFile(Path("init.dat"), it->second);
  // The archive's data is unwrapped by the tool and must come back byte for byte.
  ASSERT_EQ(RunTool({ZVX_CONTAINER_TOOL, "unwrap", Path("init.dat"), Path("init.json")}), 0);
  EXPECT_EQ(zvxtest::ReadHostFile(Path("init.json")), source);
}

TEST_F(ContainerToolTest, WrapsAndRefusesWhatCannotComeBackWhole) {
  // A non-ASCII UTF-8 text must survive wrap and unwrap byte for byte, and grow by the same 268
  // bytes as the archive's data.
  zvxtest::WriteHostFile(Path("plain.txt"), "{\"a\":\"ü\"}");
  ASSERT_EQ(RunTool({ZVX_CONTAINER_TOOL, "wrap", Path("plain.txt"), Path("wrapped.dat")}), 0);
  EXPECT_EQ(zvxtest::ReadHostFile(Path("wrapped.dat")).size(), std::string("{\"a\":\"ü\"}").size() + 268);
  ASSERT_EQ(RunTool({ZVX_CONTAINER_TOOL, "unwrap", Path("wrapped.dat"), Path("back.txt")}), 0);
  EXPECT_EQ(zvxtest::ReadHostFile(Path("back.txt")), "{\"a\":\"ü\"}");

  zvxtest::WriteHostFile(Path("empty.txt"), "");
  zvxtest::WriteHostFile(Path("zero.txt"), std::string("ab\0cd", 5));
  // Exit code 1 is expected for refused input: empty input, an embedded zero byte, a missing input
  // file, unwrapping data that was never wrapped, or a missing output folder. Exit code 2 is
  // expected for an unknown command or a missing argument. The named path must not exist
  // afterwards, so no folder is created, and wrap with no output writes no plain.txt.dat.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* output;  // must not exist afterwards
  } cases[] = {
      {{ZVX_CONTAINER_TOOL, "wrap", Path("empty.txt"), Path("out1")}, 1, "out1"},
      {{ZVX_CONTAINER_TOOL, "wrap", Path("zero.txt"), Path("out2")}, 1, "out2"},
      {{ZVX_CONTAINER_TOOL, "wrap", Path("missing.txt"), Path("out3")}, 1, "out3"},
      {{ZVX_CONTAINER_TOOL, "unwrap", Path("plain.txt"), Path("out4")}, 1, "out4"},
      {{ZVX_CONTAINER_TOOL, "wrap", Path("plain.txt"), Path("no-folder/out5")}, 1, "no-folder"},
      {{ZVX_CONTAINER_TOOL, "shrink", Path("plain.txt"), Path("out6")}, 2, "out6"},
      {{ZVX_CONTAINER_TOOL, "wrap", Path("plain.txt")}, 2, "plain.txt.dat"},
  };
  for (const auto& c : cases) {
    // Each case is labelled by its command and input path.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    EXPECT_EQ(RunTool(c.args), c.code);
    EXPECT_FALSE(zvxtest::HostExists(Path(c.output)));
  }
}
}  // namespace
