; The installer: NsInit, the script functions "btnInstall", "btnClose" and "selfDelete", then the install
; window, whose every way out ends the process inside NsShowInstallWnd. In install mode 0 "btnInstall" reports
; 30, 60 and 90 and the end of the install; in mode 2 the window downloads and runs the package instead.
; What it sees goes to C:\zvx-<exe name>.txt.
;   makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DOUT=<exe> -DMODE=<0 or 2>
!include "zvx.nsh"
Name "zvx install"

Function OnInstall
  zvxsetup::NsGetInstallPath
  Pop $0
  !insertmacro Note "btnInstall: $0"
  zvxsetup::NsSetProgressValue 30
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsSetProgressValue 60
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsSetProgressValue 90
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsNotifyInstallEnd 1
  !insertmacro Record NsNotifyInstallEnd
FunctionEnd

Function OnClose
  !insertmacro Note "btnClose"
FunctionEnd

Function OnSelfDelete
  !insertmacro Note "selfDelete"
FunctionEnd

!macro Register name function
  GetFunctionAddress $1 ${function}
  zvxsetup::NsRegisterEvent "${name}" $1
  !insertmacro Record NsRegisterEvent
!macroend

Section
  ; The exit code were the window to give the script control back.
  SetErrorLevel 3
  !insertmacro OpenRecord "C:\zvx-$EXEFILE.txt"
  zvxsetup::NsInit "chan" "1.0.0" 100 "Game Launcher" ${MODE} "gid123" 5000000000 "sub" "env1" ""
  !insertmacro Record NsInit
  !insertmacro Register "btnInstall" OnInstall
  !insertmacro Register "btnClose" OnClose
  !insertmacro Register "selfDelete" OnSelfDelete
  zvxsetup::NsShowInstallWnd
  !insertmacro Record NsShowInstallWnd
  FileClose $record
SectionEnd
