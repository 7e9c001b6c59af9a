// The platform seam's portable parts.
#include "runtime/platform.h"

#include <system_error>

#include "runtime/path_text.h"

namespace marlo::runtime {

Result<void> ensureFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot create the folder " + pathToUtf8(folder) + ": " + error.message());
    // create_directories reports nothing when a file of that name is in the way.
    if (!std::filesystem::is_directory(folder, error)) {
        return fail("cannot create the folder " + pathToUtf8(folder) + ": " +
                    (error ? error.message() : std::string("a file of that name is in the way")));
    }
    return {};
}

}  // namespace marlo::runtime
