# libgcrypt's entropy gathering calls a few user32.dll procedures. Linked
# through a delay-import library, user32.dll is loaded at the first of those
# calls instead of at start, and stays out of the executables' import table,
# like every other DLL the launcher binds at its first call.
set(user32_differe_noms
  GetActiveWindow GetCapture GetCaretPos GetClipboardOwner GetClipboardViewer GetCursorPos
  GetDesktopWindow GetFocus GetInputState GetMessagePos GetMessageTime GetOpenClipboardWindow
  GetProcessWindowStation)
set(user32_differe_def ${CMAKE_BINARY_DIR}/user32-differe.def)
set(user32_differe_lib ${CMAKE_BINARY_DIR}/libuser32-differe.a)
list(JOIN user32_differe_noms "\n" user32_differe_lignes)
file(WRITE ${user32_differe_def} "LIBRARY user32.dll\nEXPORTS\n${user32_differe_lignes}\n")
execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${user32_differe_def} --output-delaylib ${user32_differe_lib}
  RESULT_VARIABLE user32_differe_statut)
if(NOT user32_differe_statut EQUAL 0)
  message(FATAL_ERROR "dlltool could not make ${user32_differe_lib}")
endif()
add_library(kavri_user32_differe INTERFACE)
target_link_libraries(kavri_user32_differe INTERFACE ${user32_differe_lib} delayimp)
