; A script-driven installer whose "btnInstall" works 8 s: every 200 ms it reports the next even value up to
; 80 (NsSetProgressValue), then 100 and the end of the install. NsInit, the script functions "btnInstall",
; "btnClose" and "selfDelete", then the install window. What it sees goes to C:\zvx-<exe name>.txt.
;   makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DOUT=<exe>
!include "zvx.nsh"
Name "zvx busy"

Var value
Var refused

Function OnInstall
  !insertmacro Note "btnInstall"
  StrCpy $value 0
  StrCpy $refused 0
  work:
    Sleep 200
    IntOp $value $value + 2
    zvxsetup::NsSetProgressValue $value
    Pop $0
    StrCmp $0 "0" +2
      IntOp $refused $refused + 1
    IntCmp $value 80 done work done
  done:
  !insertmacro Note "NsSetProgressValue refused $refused"
  zvxsetup::NsSetProgressValue 100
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
  zvxsetup::NsInit "chan" "1.0.0" 100 "Game Launcher" 0 "gid123" 5000000000 "sub" "env1" ""
  !insertmacro Record NsInit
  !insertmacro Register "btnInstall" OnInstall
  !insertmacro Register "btnClose" OnClose
  !insertmacro Register "selfDelete" OnSelfDelete
  zvxsetup::NsShowInstallWnd
  !insertmacro Record NsShowInstallWnd
  FileClose $record
SectionEnd
