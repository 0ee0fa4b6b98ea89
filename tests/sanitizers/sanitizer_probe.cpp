// A program that does what the sanitized build must stop: the sanitized
// half of the tests runs it and expects the sanitizer's report, so that a
// build whose flags were lost can never pass as sanitized.
//
//   sanitizer_probe heap-overflow | signed-overflow
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sanitizer_probe heap-overflow|signed-overflow\n");
        return 2;
    }
    // volatile: the compiler must not see the fault and leave it out.
    volatile int index = 8;
    if (std::strcmp(argv[1], "heap-overflow") == 0) {
        const auto buffer = std::make_unique<char[]>(8);
        buffer[index] = 'x';
        std::printf("wrote past the buffer unnoticed\n");
        return 0;
    }
    if (std::strcmp(argv[1], "signed-overflow") == 0) {
        volatile int large = std::numeric_limits<int>::max();
        const int sum = large + index;
        std::printf("overflowed unnoticed: %d\n", sum);
        return 0;
    }
    return 2;
}
