// Loads the plug-in library named by its argument, as an installer does, and ends at once, with the
// library's worker threads perhaps still starting: 0 when it loaded, 1 when not, 2 without an argument.
#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  return LoadLibraryExW(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) != nullptr ? 0 : 1;
}
#else
#include <dlfcn.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) != nullptr ? 0 : 1;
}
#endif
