; The uninstaller: NsInit, "btnUninstall" and "btnClose", then the uninstall window. Its "btnUninstall"
; removes the launcher folder C:\Games\Launcher, the game resources and the user data through the clean-up
; exports (each answers -1 where its box is not ticked) and reports 100. What it sees goes to
; C:\zvx-<exe name>.txt.
;   makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DOUT=<exe>
!include "zvx.nsh"
Name "zvx uninstall"

Function OnUninstall
  !insertmacro Note "btnUninstall"
  zvxsetup::NsDeleteLauncherResource "chan" "C:\Games\Launcher"
  !insertmacro Record NsDeleteLauncherResource
  zvxsetup::NsDeleteGameResource "chan"
  !insertmacro Record NsDeleteGameResource
  zvxsetup::NsDeleteUserData "chan"
  !insertmacro Record NsDeleteUserData
  zvxsetup::NsSetProgressValue 100
  !insertmacro Record NsSetProgressValue
FunctionEnd

Function OnClose
  !insertmacro Note "btnClose"
FunctionEnd

Section
  SetErrorLevel 3
  !insertmacro OpenRecord "C:\zvx-$EXEFILE.txt"
  zvxsetup::NsInit "chan" "2.0.0" 200 "Game Launcher" 0 "gid123" 5000000000 "sub" "env1" ""
  !insertmacro Record NsInit
  GetFunctionAddress $1 OnUninstall
  zvxsetup::NsRegisterEvent "btnUninstall" $1
  !insertmacro Record NsRegisterEvent
  GetFunctionAddress $1 OnClose
  zvxsetup::NsRegisterEvent "btnClose" $1
  !insertmacro Record NsRegisterEvent
  zvxsetup::NsShowUninstallWnd
  !insertmacro Record NsShowUninstallWnd
  FileClose $record
SectionEnd
