// Writes the test skin as a zip archive (for the build to link into the tests as a module resource).
#include <fstream>

#include "test_skin.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::vector<unsigned char> zip = duitest::MakeSkinZip();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  return zip.empty() || !out ? 1 : 0;
}
