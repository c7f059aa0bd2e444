// Scratch directories of the tests: under TMPDIR, /tmp when that is unset.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace testsupport {

// A mkdtemp template: the temporary directory, the prefix, then XXXXXX.
inline std::string TempDirTemplate(std::string_view Prefix)
{
    const char* Dir = std::getenv("TMPDIR");
    std::string Path = Dir && *Dir ? Dir : "/tmp";
    if (Path.back() != '/') Path += '/';
    return Path + std::string(Prefix) + "XXXXXX";
}

}  // namespace testsupport
