// Every unit test ends with the descriptors it started with, so that the
// whole suite runs as one process: a test that leaves one open fails itself,
// rather than a later test that counts descriptors.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// Each open descriptor with what it leads to ("5 -> /tmp/x", "7 -> pipe:[..]").
std::set<std::string> OpenDescriptors()
{
    std::set<std::string> open;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return open;
    const std::string own = std::to_string(dirfd(dir));
    while (struct dirent* e = readdir(dir)) {
        const std::string fd = e->d_name;
        if (fd == "." || fd == ".." || fd == own) continue;
        char target[PATH_MAX];
        ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        open.insert(fd + " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
    }
    closedir(dir);
    return open;
}

class DescriptorWatch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { before_ = OpenDescriptors(); }

    void OnTestEnd(const testing::TestInfo&) override
    {
        std::set<std::string> after = OpenDescriptors();
        for (const std::string& fd : after) {
            if (!before_.count(fd)) ADD_FAILURE() << "left open: " << fd;
        }
        for (const std::string& fd : before_) {
            if (!after.count(fd)) ADD_FAILURE() << "closed what the test did not open: " << fd;
        }
    }

    std::set<std::string> before_;
};

const bool Watching = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DescriptorWatch);
    return true;
}();

}  // namespace
