// Scratch directories of the tests: under TMPDIR, /tmp when that is unset.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

// A mkdtemp template: the temporary directory, the prefix, then XXXXXX.
inline std::string TempDirTemplate(std::string_view Prefix)
{
    const char* Dir = std::getenv("TMPDIR");
    std::string Path = Dir && *Dir ? Dir : "/tmp";
    if (Path.back() != '/') Path += '/';
    return Path + std::string(Prefix) + "XXXXXX";
}

// A scratch directory a test works in: made under TMPDIR and entered, then
// left for the directory it came from and removed with all it holds. Each
// returns false where a step failed.
class WorkDir {
public:
    bool Enter(std::string_view Prefix)
    {
        std::error_code Error;
        Home = std::filesystem::current_path(Error);
        if (Error) return false;
        std::string Template = TempDirTemplate(Prefix);
        if (!mkdtemp(Template.data())) return false;
        Dir = Template;
        std::filesystem::current_path(Dir, Error);
        return !Error;
    }
    bool Leave()
    {
        std::error_code Error;
        std::filesystem::current_path(Home, Error);
        if (Error) return false;
        std::filesystem::remove_all(Dir, Error);
        return !Error;
    }
    const std::string& Path() const { return Dir; }

private:
    std::filesystem::path Home;
    std::string Dir;
};

}  // namespace testsupport
