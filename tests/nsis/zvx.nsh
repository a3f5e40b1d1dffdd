; What every test installer shares: a silent, Unicode, x86 installer that loads zvxsetup.dll from PLUGINS
; and writes what it sees, one "Name=result" line each (UTF-16LE), into the file it opened with OpenRecord.
;   makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DOUT=<exe> ...
Unicode true
RequestExecutionLevel user
SilentInstall silent
SetCompress off
OutFile "${OUT}"
!addplugindir /x86-unicode "${PLUGINS}"

Var record

!macro OpenRecord path
  FileOpen $record "${path}" w
!macroend

; A line of text.
!macro Note text
  FileWriteUTF16LE $record "${text}$\r$\n"
!macroend

; The value on top of the stack, popped.
!macro Record name
  Pop $0
  !insertmacro Note "${name}=$0"
!macroend

; An empty file of that name.
!macro Touch path
  FileOpen $1 "${path}" w
  FileClose $1
!macroend
