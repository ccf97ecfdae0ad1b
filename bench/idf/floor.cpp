// The floor of the IDF readers: what any reader of the two files must at least
// do, in plain C++. Each line is split into blank-separated fields and every
// field that starts like a number is converted with std::from_chars. The
// benchmark compiles and runs this itself:
//
//   floor <board.emn> <library.emp> <runs>
//
// prints one line per run: CPU milliseconds for both files (held in memory
// before the clock starts), then the count of numbers and their sum as a check.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void read_text(std::string_view text, std::size_t& numbers, double& sum) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (line_end == nullptr) line_end = end;
    while (p < line_end) {
      while (p < line_end && blank(*p)) ++p;
      const char* field = p;
      while (p < line_end && !blank(*p)) ++p;
      if (field == p) break;
      char c = *field;
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        double v = 0;
        const char* from = c == '+' ? field + 1 : field;
        if (std::from_chars(from, p, v).ec == std::errc()) {
          ++numbers;
          sum += v;
        }
      }
    }
    p = line_end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string board = slurp(argv[1]);
  std::string library = slurp(argv[2]);
  int runs = std::atoi(argv[3]);
  for (int r = 0; r < runs; ++r) {
    timespec start{}, stop{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    std::size_t numbers = 0;
    double sum = 0;
    read_text(board, numbers, sum);
    read_text(library, numbers, sum);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stop);
    double ms =
        static_cast<double>(stop.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e6;
    std::printf("%.3f %zu %.6g\n", ms, numbers, sum);
  }
  return 0;
}
