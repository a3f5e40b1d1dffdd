; Calls every entry point of the plug-in that needs no window, in the order an installer script would, and
; writes each popped result to C:\zvx-popped.txt as "Name=result" (UTF-16LE).
; makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DSLEEPER=<exe> -DOUT=<exe>
!include "zvx.nsh"
Name "zvx exports"

Function OnInstallButton
  !insertmacro Note "OnInstallButton"
FunctionEnd

Section
  ; The installer's own exit code were the script to end normally.
  SetErrorLevel 3
  !insertmacro OpenRecord "C:\zvx-popped.txt"

  ; Shortcuts on the common desktop for NsConfirmLinkName.
  SetShellVarContext all
  CreateDirectory "$DESKTOP"
  !insertmacro Touch "$DESKTOP\Game.lnk"
  !insertmacro Touch "$DESKTOP\Game (3).lnk"
  !insertmacro Touch "$DESKTOP\Spiel 𝄞 (1).lnk"

  zvxsetup::NsInit "chan" "1.2.3" 7 "Titel 𝄞" 0 "gid-9" 1001 "sub" "prod" ""
  !insertmacro Record NsInit
  zvxsetup::NsIsUpdateLauncher
  !insertmacro Record NsIsUpdateLauncher
  zvxsetup::NsGetInstallPath
  !insertmacro Record NsGetInstallPath
  zvxsetup::NsGetText "LAUNCHER_APP_NAME"
  !insertmacro Record NsGetText
  zvxsetup::NsGetText "INSTALL_MSGBOX_CANCEL"
  !insertmacro Record NsGetText
  zvxsetup::NsGetText "NO SUCH KEY 100% %s"
  !insertmacro Record NsGetText
  zvxsetup::NsGetTimestamp
  !insertmacro Record NsGetTimestamp
  zvxsetup::NsConfirmLinkName "Game"
  !insertmacro Record NsConfirmLinkName
  zvxsetup::NsConfirmLinkName "Spiel 𝄞"
  !insertmacro Record NsConfirmLinkName
  zvxsetup::NsConfirmLinkName "Solo"
  !insertmacro Record NsConfirmLinkName

  GetFunctionAddress $1 OnInstallButton
  zvxsetup::NsRegisterEvent "btnInstall" $1
  !insertmacro Record NsRegisterEvent
  zvxsetup::NsSetProgressValue 10
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsSetProgressValue 20
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsNotifyInstallEnd 0
  !insertmacro Record NsNotifyInstallEnd

  zvxsetup::NsCreateGameConfFile "C:\zvxconf\games"
  !insertmacro Record NsCreateGameConfFile
  ; No uninstall window, so no choice to delete anything.
  zvxsetup::NsDeleteUserData "chan"
  !insertmacro Record NsDeleteUserData

  SetOutPath "C:\zvxkill"
  File "/oname=zvx_sleeper.exe" "${SLEEPER}"
  Exec '"C:\zvxkill\zvx_sleeper.exe"'
  Sleep 500
  zvxsetup::NsKillProcess "zvx_sleeper.exe" "C:\zvxkill"
  !insertmacro Record NsKillProcess

  zvxsetup::NsStopLauncher
  !insertmacro Record NsStopLauncher

  ; Every call took its arguments and left one result: nothing is left.
  ClearErrors
  Pop $0
  IfErrors 0 +2
    StrCpy $0 "(empty)"
  !insertmacro Note "stack=$0"
  FileClose $record

  zvxsetup::NsExitProcess
  ; Not reached: the process ended inside the call, with 0.
  !insertmacro Touch "C:\zvx-after-exit.txt"
SectionEnd
