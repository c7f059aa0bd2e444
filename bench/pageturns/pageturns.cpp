// The pager's turns and nothing else: the opening question, then the
// listing in pages of N lines, each followed by the prompt and one key read.
// It is the floor for a run that waits for a caller at every page, the time
// the round trips through the terminal take whatever the door does between
// them.
//
//     tavrix_pageturns FILE LINES-PER-PAGE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrix_pageturns FILE LINES-PER-PAGE\n");
        return 2;
    }
    int perPage = std::atoi(argv[2]);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in || perPage < 1) {
        std::fprintf(stderr, "tavrix_pageturns: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<char> text;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.insert(text.end(), chunk, chunk + n);
    std::fclose(in);

    // Unbuffered both ways: each page is one write, each key one read.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::fputs("since last scan?", stdout);
    if (std::getchar() == EOF) return 0;
    const char* p = text.data();
    const char* end = p + text.size();
    std::string page;
    while (p < end) {
        page.clear();
        for (int i = 0; i < perPage && p < end; ++i) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* next = nl ? nl + 1 : end;
            page.append(p, next);
            p = next;
        }
        page += "(S)top?-";
        std::fwrite(page.data(), 1, page.size(), stdout);
        if (std::getchar() == EOF) return 0;
    }
    return 0;
}
