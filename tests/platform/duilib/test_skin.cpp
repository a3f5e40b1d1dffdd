/*
 * Builds the small test skin from the string constants, either as files in a host folder or as a
 * zip in memory. Both come from the one list in SkinFiles, so the two sources hold the same bytes.
 * UseSkinFolder selects file resources, loads the resource list and feeds the language file to the
 * resource manager. PumpUntil runs the calling thread's message queue until a condition holds or
 * time runs out, and PumpFor and PassTime are built on it. TestWnd builds a window from a skin id
 * and records each notification as "type:sender", each clicked sender, and the ticks of timer 77.
 */
#include "test_skin.h"

#include <zip.h>

#include <chrono>
#include <thread>

#include "temp_root.h"
#include "win32/clock.h"
#include "win32/codec.h"

namespace duitest {
// Most text and tooltip attributes are language keys that kLanguage maps to texts. The layout
// covers a hidden label, a two-page tab, a centred row and a floating close button at
// 360,5..390,35 on top of the flow.
const char* const kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,40" roundcorner="4,4" bktrans="true" shadowimage="img/shadow.png" shadowsize="44" shadowcorner="128,128,128,128">
  <Font id="1" name="Microsoft YaHei" size="12" default="true"/>
  <Font id="2" name="Microsoft YaHei" size="16" bold="true" underline="true"/>
  <VerticalLayout name="root" inset="10,10,10,10" childpadding="5" bkcolor="#FF202020" bkimage="file='img/bg.png' corner='4,4,4,4'">
    <HorizontalLayout name="row" height="30" childalign="left">
      <CheckBox name="boxAgree" text="KEY_AGREE" font="2" textpadding="32,3,0,3" autocalcwidth="true" textcolor="#FFFFFFFF" normalimage="img/box.png" selectedimage="img/box_on.png"/>
      <Button name="btnLink" text="KEY_LINK" font="2" autocalcwidth="true" padding="1,0,0,0" tooltip="KEY_LINK" textcolor="#F8AA1F"/>
      <Label name="lblHidden" width="50" visible="false" text="KEY_STATUS"/>
      <Control/>
      <Button name="btnOk" width="80" text="KEY_OK" disabledtextcolor="#FF2E2E2E"/>
    </HorizontalLayout>
    <TabLayout name="tabs" height="100" selectedid="0">
      <VerticalLayout name="page0">
        <Edit name="editPath" height="30" text="C:\Games" nativebkcolor="#FFF4F4F5" maxchar="260"/>
        <Label name="lblStatus" height="20" text="KEY_STATUS" align="center" endellipsis="true"/>
      </VerticalLayout>
      <VerticalLayout name="page1">
        <Progress name="progress" height="14" hor="true" min="0" max="100" value="0" foreimage="img/fore.png"/>
        <Text name="txtInfo" height="40" text="KEY_PERCENT" wordbreak="true" showhtml="true"/>
      </VerticalLayout>
    </TabLayout>
    <HorizontalLayout name="centerRow" height="40" childalign="center" childvalign="vcenter">
      <Button name="btnA" width="60" height="20"/>
      <Button name="btnB" width="40" height="30" padding="10,0,0,0"/>
    </HorizontalLayout>
    <Control name="filler"/>
    <Button name="btnClose" float="true" pos="360,5,390,35" normalimage="img/close.png" hotimage="img/close_hot.png" pushedimage="img/close_pushed.png"/>
  </VerticalLayout>
</Window>
)";

// Two 60 x 30 buttons, 20 px apart, gathered at the bottom-right corner inside a 10-px right and
// bottom inset.
const char* const kBoxLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,100">
  <Font id="1" name="Microsoft YaHei" size="12" default="true"/>
  <HorizontalLayout name="panel" childalign="right" childvalign="bottom" inset="0,0,10,10" childpadding="20">
    <Button name="btnCancel" width="60" height="30" text="KEY_CANCEL"/>
    <Button name="btnOk" width="60" height="30" text="KEY_OK"/>
  </HorizontalLayout>
</Window>
)";

// XML_TEST is defined twice, and the resource tests expect the first path to be kept. The Group
// entries check that nested entries are listed, and the Image entry goes to the image map rather
// than the XML one.
const char* const kResList = R"(<?xml version="1.0" encoding="utf-8"?>
<Resource>
  <XML id="XML_TEST" path="xml/test.xml"/>
  <XML id="XML_BOX" path="xml/box.xml"/>
  <Group>
    <FILE id="INIT_DAT" path="init.dat"/>
    <LANG id="en" path="lang/en.js"/>
  </Group>
  <XML id="XML_TEST" path="xml/other.xml"/>
  <Image id="IMG_BG" path="img/bg.png"/>
</Resource>
)";

// Besides plain texts, this holds the cases the resource tests check: an empty text, a number, an
// object, a nameless key, percent signs, a full-width colon and CJK text. For the empty text, the
// number and the object, the key itself is shown.
const char* const kLanguage = R"({
  "KEY_AGREE": "I agree",
  "KEY_LINK": "Terms",
  "KEY_OK": "Confirm",
  "KEY_CANCEL": "Cancel",
  "KEY_STATUS": "Required space：%s",
  "KEY_PERCENT": "100% done, %d%% and %s",
  "KEY_EMPTY": "",
  "KEY_NUMBER": 12,
  "KEY_OBJECT": {"a": 1},
  "": "nameless",
  "KEY_CJK": "安装"
})";

namespace {
// Both pointers refer to string literals or the constants above, so copying a File copies no text.
struct File {
  const char* path;
  const char* content;
};

// The one list both skin sources are made from: WriteSkinFolder writes it as files and MakeSkinZip
// packs it into a zip.
std::vector<File> SkinFiles() {
  return {{"res.xml", kResList},
          {"xml/test.xml", kLayout},
          {"xml/box.xml", kBoxLayout},
          {"lang/en.js", kLanguage},
          {"init.dat", "\x01\x02start-up"}};
}
}  // namespace

// Each path is joined to the folder with '/', including the paths with subfolders.
void WriteSkinFolder(const std::string& hostFolder) {
  for (const File& f : SkinFiles()) zvxtest::WriteHostFile(hostFolder + "/" + f.path, f.content);
}

std::vector<unsigned char> MakeSkinZip() {
  // Written into a memory source that outlives the archive, then read back.
  zip_error_t error;
  zip_error_init(&error);
  // An empty, growable buffer source for the archive to be written into. The error record is only
  // needed for this call, so it is released right after.
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!memory) return {};
  // zip_close frees the archive's source. This extra reference keeps the memory alive so it can be
  // read back, and the zip_source_free at the end drops it.
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, nullptr);
  if (!archive) {
    zip_source_free(memory);
    return {};
  }
  for (const File& f : SkinFiles()) {
    // The archive neither copies nor frees these texts; it reads them when zip_close writes the
    // entries. That works because every File text is a literal or one of the constants above.
    zip_source_t* src = zip_source_buffer(archive, f.content, std::char_traits<char>::length(f.content), 0);
    zip_file_add(archive, f.path, src, ZIP_FL_ENC_UTF_8);
  }
  std::vector<unsigned char> bytes;
  // On failure the archive is still open and is discarded, and the empty vector tells the caller
  // that no zip was made.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(memory) == 0) {
    unsigned char buffer[4096];
    zip_int64_t got;
    while ((got = zip_source_read(memory, buffer, sizeof(buffer))) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    zip_source_close(memory);
  }
  zip_source_free(memory);
  return bytes;
}

// The resource type and path must be set before LoadResource, which reads res.xml from that
// folder. The language file is found through the id "en". GetResource leaves a zero after the
// bytes, so the buffer can be read as a C string. With no language file, LoadLanguage gets an
// empty string.
void UseSkinFolder(const std::wstring& windowsFolder) {
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_FILE);
  DuiLib::CPaintManagerUI::SetResourcePath(windowsFolder.c_str());
  auto* rm = DuiLib::CResourceManager::GetInstance();
  rm->LoadResource(L"res.xml");
  DWORD size = 0;
  std::unique_ptr<BYTE[]> buffer;
  rm->GetResource(rm->GetXmlPath(L"en"), nullptr, size, buffer);
  rm->LoadLanguage(buffer ? reinterpret_cast<const char*>(buffer.get()) : "");
}

// The predicate is checked after every dispatched message, so the function returns as soon as the
// condition holds, before handling anything queued behind it.
bool PumpUntil(const std::function<bool()>& predicate, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      if (predicate()) return true;
    }
    // The deadline is only checked once the queue is empty, so even a timeout of 0 drains the
    // queue once. Otherwise the thread waits up to 5 ms, or less if input arrives.
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void PumpFor(int milliseconds) {
  // The predicate never holds, so this always pumps for the whole time and returns false.
  PumpUntil([] { return false; }, milliseconds);
}

void PassTime(int milliseconds) {
  win32::AdvanceClock(std::chrono::milliseconds(milliseconds));
  // With a timeout of 0, the queue is drained once and the deadline has already passed, so no real
  // time is waited.
  PumpUntil([] { return false; }, 0);
}

// Routes click notifications from the toolkit to OnClick.
DUI_BEGIN_MESSAGE_MAP(TestWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, TestWnd::OnClick)
DUI_END_MESSAGE_MAP()

TestWnd::~TestWnd() {
  // Destroys the window if a test did not close it.
  if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void TestWnd::Notify(DuiLib::TNotifyUI& msg) {
  // Recorded before the base class handles the message. A notification without a sender is
  // recorded as "type:".
  notes.push_back(msg.sType + L":" + (msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring()));
  WindowImplBase::Notify(msg);
}

void TestWnd::OnClick(DuiLib::TNotifyUI& msg) {
  clicks.push_back(msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring());
  // Runs after the sender is recorded, so a handler sees its own click in clicks.
  // test_window_main's handler may even run a modal box from here.
  if (onClick) onClick(msg);
}

void TestWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Set only after the base class has handled the final message, so a test waiting on this flag
  // knows that handling has finished.
  finalMessage = true;
}

// Needs an exact match of the "type:sender" form built in Notify.
bool TestWnd::Has(const std::wstring& note) const {
  for (const auto& n : notes)
    if (n == note) return true;
  return false;
}

POINT TestWnd::Centre(const wchar_t* name) {
  // Laid out first so that pending changes are reflected. A name that is not found gives (−1, −1).
  // Integer midpoint: 360..390 gives 375.
  m_pm.UpdateLayout();
  DuiLib::CControlUI* c = m_pm.FindControl(name);
  if (!c) return POINT{-1, -1};
  const RECT& rc = c->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Posts a press and release at client coordinates instead of real input. They only take effect
// when the queue is pumped, for example by PumpUntil.
void TestWnd::ClickAt(POINT pt) {
  ::PostMessageW(m_hWnd, WM_LBUTTONDOWN, 1, MAKELPARAM(pt.x, pt.y));
  ::PostMessageW(m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

LRESULT TestWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
  // With closeOnEscape off, the key is answered with 0 and the base class's default key handling
  // is skipped.
  if (!closeOnEscape) return 0;
  return WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

LRESULT TestWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Only timer 77 is counted and marked handled. Every other message leaves bHandled untouched, so
  // it goes on to the toolkit.
  if (uMsg == WM_TIMER && wParam == 77) {
    ++timerTicks;
    bHandled = TRUE;
  }
  return 0;
}
}  // namespace duitest
