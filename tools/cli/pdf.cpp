#include "tools/cli/pdf.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <vector>

#include "src/rendering/pdf_module.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

namespace {

// Qt wants a private runtime folder and says so on every run under cron or
// ssh, where there is none: the tool gives it one of the user's own, made
// only for them, and otherwise leaves Qt to its default.
void give_runtime_folder() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    const std::string folder = "/tmp/tamsadle-runtime-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0777) != 0700) {
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
}

// Looked for in the portable folder's lib/ beside the tool, then beside it
// (the build folder), then through its run path (the sanitizers' dlopen does
// not search the caller's run path, so the places beside the tool are named
// in full). Never closed: Qt stays loaded to the end of the process.
PagePdfEntry renderer() {
    static PagePdfEntry entry = nullptr;
    if (entry) return entry;
    give_runtime_folder();
    std::error_code error;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    void* module = nullptr;
    std::string why;
    std::vector<std::string> candidates;
    if (here.is_absolute()) candidates = {(here / "lib" / PDF_MODULE_FILE).string(), (here / PDF_MODULE_FILE).string()};
    candidates.emplace_back(PDF_MODULE_FILE);  // a bare name: never the working directory
    for (const std::string& candidate : candidates) {
        if (candidate.front() == '/' && !std::filesystem::exists(candidate, error)) continue;
        if ((module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        const char* reason = dlerror();
        why = reason ? reason : candidate;
    }
    if (module == nullptr) throw OperationFailed("the PDF renderer cannot be loaded: " + why);
    entry = reinterpret_cast<PagePdfEntry>(dlsym(module, PDF_MODULE_ENTRY));
    if (entry == nullptr) {
        throw OperationFailed(std::string("the PDF renderer ") + PDF_MODULE_FILE + " lacks " + PDF_MODULE_ENTRY);
    }
    return entry;
}

}  // namespace

std::string pdf_of(const documents::Page& page) {
    std::string pdf, error;
    if (!renderer()(&page, &pdf, &error)) throw OperationFailed("the PDF could not be made: " + error);
    return pdf;
}

}  // namespace tamsadle::cli
