// Runs a fuzz target once over every file of the folders (or files) named on
// the command line, for builds without the libFuzzer runtime.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that a read past it is caught by
  // the sanitizers just as under libFuzzer.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  return 0;
}

int RunPath(const std::string& path, int* count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "no such file: %s\n", path.c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    ++*count;
    return RunFile(path);
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "cannot open folder %s\n", path.c_str());
    return 1;
  }
  int failures = 0;
  // A listing that fails part-way (EOVERFLOW from a 32-bit readdir, for
  // example) is a failure, not a shorter corpus.
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        std::fprintf(stderr, "cannot list %s: errno %d\n", path.c_str(), errno);
        ++failures;
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    failures += RunPath(path + "/" + name, count);
  }
  closedir(dir);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int count = 0;
  for (int i = 1; i < argc; ++i) failures += RunPath(argv[i], &count);
  std::printf("ran %d inputs\n", count);
  // Named folders with nothing in them ran nothing: that is no pass either.
  if (argc > 1 && count == 0) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
